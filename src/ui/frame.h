// SPDX-License-Identifier: MIT
// The frame loop's callbacks, as the window shell calls them each tick:
// layout for the frame's size, update for input and work, draw for the
// pixels and their description.
#pragma once
#include <limits>
#include <utility>

#include "ui/access.h"
#include "ui/input.h"
#include "ui/outside.h"
#include "ui/raster.h"

namespace recomp::ui {

class FrameCallbacks {
 public:
  virtual ~FrameCallbacks() = default;
  // Where the shell writes each tick's input before it calls layout.
  virtual Input& input() = 0;
  // The frame's size in device pixels for a window of w x h logical pixels.
  virtual std::pair<int, int> layout(int w, int h) = 0;
  // One tick; false ends the loop normally.
  virtual bool update() = 0;
  // Draws the frame into dst, which holds the frame drawn last; false when
  // nothing the frame depends on has changed since, and dst is left as it is.
  virtual bool draw(Image& dst) = 0;
  // The device pixels the last draw may have changed; the others hold what
  // they held before it. By default all of them.
  virtual IRect drawnArea() const {
    constexpr int64_t all = std::numeric_limits<int>::max();
    return {0, 0, all, all};
  }
  // Whether the cursor should be the pointer (over an enabled button).
  virtual bool pointer() const = 0;
  // What the last drawn frame shows, for screen readers.
  virtual const Description& description() const = 0;
  // What the program shows outside its window with that frame on screen.
  virtual const Outside& outside() const = 0;
};

}  // namespace recomp::ui
