// SPDX-License-Identifier: MIT
// The drawing kit: every primitive takes logical pixels and multiplies by
// the scale factor k just before it touches the image. The kit also keeps
// the frame's click areas: an enabled button records one as it is drawn,
// and the next tick's clicks and keys are tested against them. The keyboard
// focus is the area of one enabled button; its ring shows from the first
// Tab on. And it records the frame's description for screen readers
// (ui/access.h) as it draws: every text, button, card, bar and output box
// drawn through it is described, with its whole text. UI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/access.h"
#include "ui/fallback.h"
#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/layout.h"
#include "ui/outbox.h"
#include "ui/palette.h"
#include "ui/raster.h"
#include "ui/text.h"

namespace recomp::ui {

// Answers about a text laid out at a size, in a kind, into a width at a
// scale, kept from frame to frame: texts stay the same, and a few screens'
// worth (a few hundred) are kept; past that they are all made anew.
template <class Answer>
class TextMemo {
 public:
  template <class Make>
  Answer get(std::string_view s, double size, FontKind kind, double w, double k, Make make) {
    auto key = std::make_tuple(std::string(s), size, kind, w, k);
    if (auto it = answers_.find(key); it != answers_.end()) return it->second;
    if (answers_.size() >= 256) answers_.clear();
    return answers_.emplace(std::move(key), make()).first->second;
  }

 private:
  std::map<std::tuple<std::string, double, FontKind, double, double>, Answer, std::less<>> answers_;
};

class Kit {
 public:
  // fonts outlive the kit. A character they lack comes from the fonts that
  // finder names (null: none; the missing-glyph box is drawn).
  Kit(const Fonts& fonts, Color accent, std::unique_ptr<FontFinder> finder = systemFonts())
      : accent(accent), fallbacks(std::make_unique<Fallbacks>(std::move(finder))), fonts_(fonts) {}

  // --- the frame and its clicks ---
  // Before drawing a frame: no click areas yet, an empty description, the
  // cursor where in says.
  void beginFrame(const Input& in);
  // In a tick: the areas of the last drawn frame take the clicks and keys,
  // even if the screen has changed since. A press (leftTicks 1) runs the
  // first area under the cursor. Then the areas pressed through a screen
  // reader (in.presses), each as a click inside it would. Then the keys in
  // order: Tab and Shift+Tab move the focus over the areas (showing the
  // ring), Enter and Space run the focused one, Escape the one markEscape
  // chose. A click on a scrolling area gives it the focus; the wheel
  // scrolls the one under the cursor by kWheelLines a notch (before the
  // keys), and PageUp, PageDown, Home and End the focused one. Presses and
  // keys after one that ran an action or scrolled (or after a click that
  // did either) stay in in for the next tick, when the frame they act on
  // has been drawn. True when one ran.
  bool press(Input& in);

  // --- drawing ---
  // The face of a kind at a logical size, cached by (trunc(4 k size), kind).
  // Its fallback fonts are shared by the faces of every size; each face
  // scales and caches their glyphs at its own size.
  Face& face(double size, FontKind kind);
  // Text with the top-left corner of its line box at (x, y); described as
  // static text.
  void text(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c);
  // The same, shortened by fit to w; described with the whole of s.
  void fitText(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c, double w);
  // s wrapped to w, a line every lineStep down from y; described as one
  // element of the role given, with the whole of s. Gives back the lines.
  std::vector<std::string> paragraph(Image& dst, std::string_view s, double x, double y, double size, FontKind kind,
                                     Color c, double w, double lineStep, Role role = Role::kStaticText);
  // Text laid into a box: wrapped to its width, a line every lineStep (at
  // size; smaller sizes keep the ratio), and when the lines do not fit its
  // height, drawn a size smaller, down to minSize at the last. A text that
  // fits on one line at size draws and is described as text would draw it.
  // Described with its room (the box). Gives back the lines.
  std::vector<std::string> block(Image& dst, std::string_view s, const layout::Box& room, double size, FontKind kind,
                                 Color c, double lineStep, double minSize);
  double width(std::string_view s, double size, FontKind kind);
  // Lines no wider than w, broken at white space and between the
  // characters of Chinese and Japanese, which leave no spaces between words
  // (never before a closing mark or after an opening one); a paragraph per
  // "\n".
  std::vector<std::string> wrap(std::string_view s, double size, FontKind kind, double w);
  // The largest size from size down to minSize, in steps of one, at which s
  // is no wider than w (minSize when none is).
  double fitSize(std::string_view s, double size, double minSize, FontKind kind, double w);
  // s, or its middle cut out (" … " in its place) so that it fits w: the
  // most of each end that fits, down to two code points each (s under ten
  // code points is never cut). Linear in s's length.
  std::string fit(std::string_view s, double size, FontKind kind, double w);
  // s, or as much of its start as fits w with "…" after it: the start of an
  // output line ("file:line: error:") says most.
  std::string fitEnd(std::string_view s, double size, FontKind kind, double w);
  void rect(Image& dst, double x, double y, double w, double h, Color c);
  // A rectangle with round corners; nothing for a zero or negative size.
  void round(Image& dst, double x, double y, double w, double h, double r, Color c);
  void dot(Image& dst, double x, double y, Color c);
  // A button; an enabled (on) one records its area with fn, and lightens
  // while the cursor is over it.
  void button(Image& dst, const layout::Box& b, std::string_view label, bool primary, bool on,
              std::function<void()> fn);
  void button(Image& dst, double x, double y, double w, double h, std::string_view label, bool primary, bool on,
              std::function<void()> fn) {
    button(dst, layout::Box{x, y, w, h}, label, primary, on, std::move(fn));
  }
  // A button that removes something: the destructive colour, a bold white
  // label; otherwise as button.
  void dangerButton(Image& dst, const layout::Box& b, std::string_view label, bool on, std::function<void()> fn);
  // Escape presses the button drawn last, if it was enabled.
  void markEscape() { nextEscape = lastButton_; }
  // A panel across the window with a small heading, drawn in capitals and
  // described as written ("Your game"): a grouping of what is drawn inside it.
  void card(Image& dst, double y, double h, std::string_view heading);
  // A progress bar: the track, the share filled (at least its height's
  // round ends), and a highlight that sweeps over the fill every 90 frames.
  // Described with value, "Step n of m" or empty.
  void progressBar(Image& dst, const layout::Box& bar, double share, int64_t frame, const std::string& value);
  // Where progressBar draws its highlight in that frame, logical pixels.
  static layout::Box barHighlight(const layout::Box& bar, double share, int64_t frame);
  // The dark box of output lines: as many of out's as it has room for
  // (outputRows; the last ones when out is at its end), each cut at its end
  // to fit inside (fitEnd), 16.5 apart from 12 below the top. When the
  // output has more lines than room, a thin scroll bar shows where they
  // stand and the box is a scrolling area (ui/input.h: Hit) that calls
  // moveTo with where it is to stand. Described with the whole of the lines
  // it shows; gives back which those are.
  OutputShown outputBox(Image& dst, const layout::Box& box, const OutputView& out,
                        std::function<void(OutputTop)> moveTo);

  // The focus ring: kRingWidth wide, kRingGap outside a button's edge.
  static constexpr double kRingGap = 2, kRingWidth = 2, kButtonRadius = 8;
  // The room a button keeps between its label and each side; a label that
  // does not fit is drawn smaller, down to kMinLabel.
  static constexpr double kLabelPad = 12, kMinLabel = 11;
  // The output box's scroll bar: kBarWidth wide, its right edge kBarInset
  // inside the box's, and the same inside its top and bottom.
  static constexpr double kBarWidth = 4, kBarInset = 6, kMinThumb = 20;

  double k = 1;  // the scale factor, set by layout each tick
  Color accent;
  // Before faces: they draw from its fonts, so it goes after them.
  std::unique_ptr<Fallbacks> fallbacks;
  std::map<std::pair<int64_t, FontKind>, std::shared_ptr<Face>> faces;
  std::vector<Hit> hits;      // the areas of the last drawn frame
  std::vector<Hit> nextHits;  // the areas of the frame being drawn
  bool hover = false;         // the cursor is over an enabled button of this frame
  std::optional<size_t> escape, nextEscape;  // which of hits / nextHits Escape runs
  std::optional<IRect> focus;  // the focused button's area; none before the first Tab
  bool ring = false;           // the focus ring shows (a Tab has been pressed)
  // The frame being drawn, then, once drawn, the last drawn frame: what the
  // screen readers are told.
  Description description;

 private:
  bool key(Key k);
  void drawButton(Image& dst, const layout::Box& b, std::string_view label, Color baseFill, Color baseInk,
                  FontKind kind, bool on, std::function<void()> fn);
  // The ring around a focused area of a frame whose ring shows.
  void drawRing(Image& dst, const layout::Box& b, double radius);
  // Text drawn and not described (a button's label, a line of a paragraph).
  void draw(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c);
  // Adds e to the description, as a child of the last card when its
  // top-left corner lies inside that card.
  void describe(Element e);
  std::string fitAnew(std::string_view s, double size, FontKind kind, double w);
  std::vector<std::string> wrapAnew(std::string_view s, double size, FontKind kind, double w);
  // The line box of text in logical pixels.
  layout::Box textBox(std::string_view s, double x, double y, double size, FontKind kind);
  // An element of the description with its role, name and bounds, the rest
  // as Element has them.
  static Element element(Role role, std::string name, const layout::Box& bounds);

  const Fonts& fonts_;
  // fit's and wrap's answers, made by fitAnew and wrapAnew.
  TextMemo<std::string> fitted_;
  TextMemo<std::vector<std::string>> wrapped_;
  std::pair<int64_t, int64_t> cursor_{-1, -1};  // logical, as clicks see it
  std::optional<size_t> lastButton_;             // the last button's area in nextHits, if it was enabled
  std::optional<size_t> card_;                   // the last card's element in description, while it is open
};

}  // namespace recomp::ui
