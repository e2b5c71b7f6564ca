// SPDX-License-Identifier: MIT
// The drawing kit: every primitive takes logical pixels and multiplies by
// the scale factor k just before it touches the image. The kit also keeps
// the frame's click areas: an enabled button records one as it is drawn,
// and the next tick's clicks are tested against them. UI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/layout.h"
#include "ui/palette.h"
#include "ui/raster.h"
#include "ui/text.h"

namespace recomp::ui {

class Kit {
 public:
  // fonts outlive the kit.
  Kit(const Fonts& fonts, Color accent) : accent(accent), fonts_(fonts) {}

  // --- the frame and its clicks ---
  // Before drawing a frame: no click areas yet, the cursor where in says.
  void beginFrame(const Input& in);
  // In a tick: the areas of the last drawn frame take the clicks, even if
  // the screen has changed since; a press (leftTicks 1) runs the first area
  // under the cursor. True when one ran.
  bool press(const Input& in);

  // --- drawing ---
  // The face of a kind at a logical size, cached by (trunc(4 k size), kind).
  Face& face(double size, FontKind kind);
  // Text with the top-left corner of its line box at (x, y).
  void text(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c);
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
  // A panel across the window with a small heading.
  void card(Image& dst, double y, double h, const std::string& label);

  double k = 1;  // the scale factor, set by layout each tick
  Color accent;
  std::map<std::pair<int64_t, FontKind>, std::shared_ptr<Face>> faces;
  std::vector<Hit> hits;      // the areas of the last drawn frame
  std::vector<Hit> nextHits;  // the areas of the frame being drawn
  bool hover = false;         // the cursor is over an enabled button of this frame

 private:
  const Fonts& fonts_;
  std::pair<int64_t, int64_t> cursor_{-1, -1};  // logical, as clicks see it
};

}  // namespace recomp::ui
