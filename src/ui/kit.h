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
#include "ui/palette.h"
#include "ui/raster.h"
#include "ui/text.h"

namespace recomp::ui {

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
  // chose. Presses and keys after one that ran an action (or after a click
  // that did) stay in in for the next tick, when the frame they act on has
  // been drawn. True when one ran.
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
  double width(std::string_view s, double size, FontKind kind);
  // Lines no wider than w, broken at white space; a paragraph per "\n".
  std::vector<std::string> wrap(std::string_view s, double size, FontKind kind, double w);
  // s, or its middle cut out (" … " in its place) until it fits w.
  std::string fit(std::string_view s, double size, FontKind kind, double w);
  void rect(Image& dst, double x, double y, double w, double h, Color c);
  // A rectangle with round corners; nothing for a zero or negative size.
  void round(Image& dst, double x, double y, double w, double h, double r, Color c);
  void dot(Image& dst, double x, double y, Color c);
  // A button; an enabled (on) one records its area with fn, and lightens
  // while the cursor is over it.
  void button(Image& dst, const layout::Box& b, const std::string& label, bool primary, bool on,
              std::function<void()> fn);
  void button(Image& dst, double x, double y, double w, double h, const std::string& label, bool primary, bool on,
              std::function<void()> fn) {
    button(dst, layout::Box{x, y, w, h}, label, primary, on, std::move(fn));
  }
  // Escape presses the button drawn last, if it was enabled.
  void markEscape() { nextEscape = lastButton_; }
  // A panel across the window with a small heading, drawn in capitals and
  // described as written ("Your game"): a grouping of what is drawn inside it.
  void card(Image& dst, double y, double h, const std::string& heading);
  // A progress bar: the track, the share filled (at least its height's
  // round ends), and a highlight that sweeps over the fill every 90 frames.
  // Described with value, "Step n of m" or empty.
  void progressBar(Image& dst, const layout::Box& bar, double share, int64_t frame, const std::string& value);
  // Where progressBar draws its highlight in that frame, logical pixels.
  static layout::Box barHighlight(const layout::Box& bar, double share, int64_t frame);
  // The dark box of output lines: each line shortened to fit inside, 16.5
  // apart from 12 below the top, and only those that start 16 above the
  // bottom. Described with the whole of the lines it shows.
  void outputBox(Image& dst, const layout::Box& box, const std::vector<std::string>& lines);

  // The focus ring: kRingWidth wide, kRingGap outside a button's edge.
  static constexpr double kRingGap = 2, kRingWidth = 2, kButtonRadius = 8;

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
  // Text drawn and not described (a button's label, a line of a paragraph).
  void draw(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c);
  // Adds e to the description, as a child of the last card when its
  // top-left corner lies inside that card.
  void describe(Element e);
  // The line box of text in logical pixels.
  layout::Box textBox(std::string_view s, double x, double y, double size, FontKind kind);

  const Fonts& fonts_;
  // fit's answers, by its arguments and the scale: texts stay the same from
  // frame to frame.
  std::map<std::tuple<std::string, double, FontKind, double, double>, std::string, std::less<>> fitted_;
  std::pair<int64_t, int64_t> cursor_{-1, -1};  // logical, as clicks see it
  std::optional<size_t> lastButton_;             // the last button's area in nextHits, if it was enabled
  std::optional<size_t> card_;                   // the last card's element in description, while it is open
};

}  // namespace recomp::ui
