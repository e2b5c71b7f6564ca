// SPDX-License-Identifier: MIT
// What the window shell reports each tick, and the click areas of a frame.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace recomp::ui {

// The window in logical pixels; drawing multiplies by the scale factor.
inline constexpr int kLogicalWidth = 900, kLogicalHeight = 580;

// The keys the frame acts on. Shift+Tab is kBackTab.
enum class Key { kTab, kBackTab, kEnter, kSpace, kEscape };

// An area in logical pixels; a point is inside when min <= p < max.
struct IRect {
  int64_t minX, minY, maxX, maxY;
  bool contains(int64_t x, int64_t y) const { return minX <= x && x < maxX && minY <= y && y < maxY; }
  bool operator==(const IRect&) const = default;
};

struct Input {
  bool closed = false;    // the close button was pressed (or SIGINT/SIGTERM)
  int64_t leftTicks = 0;  // ticks the left button has been held; 1 in the tick it went down
  double cursorX = 0;     // cursor in device pixels
  double cursorY = 0;
  double scale = 1;       // the monitor's device scale factor
  // Ticks of the 30-a-second schedule since the last one (2 when the shell
  // let one pass: a window that only moves the bar ticks 15 times a second).
  int64_t ticks = 1;
  // Keys pressed and not yet handled, oldest first: the shell appends, a
  // tick takes those it acts on (see Kit::press).
  std::vector<Key> keys;
  // Buttons pressed through a screen reader's interface, by their click
  // areas, oldest first; taken as keys are.
  std::vector<IRect> presses;
};

// One clickable area of a drawn frame and what a click on it does.
struct Hit {
  IRect r;
  std::function<void()> fn;
};

// The cursor in logical pixels as clicks see it: device pixels truncated to
// whole pixels, divided by k, truncated again.
std::pair<int64_t, int64_t> logicalCursor(const Input& in, double k);

}  // namespace recomp::ui
