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
enum class Key { kTab, kBackTab, kEnter, kSpace, kEscape, kPageUp, kPageDown, kHome, kEnd };

// A request to move a scrolling area: by lines or pages (negative: up,
// towards the oldest), or to one of its ends (n < 0: the top, n > 0: the end).
struct Scroll {
  enum class By { kLines, kPages, kEnds };
  By by = By::kLines;
  int64_t n = 0;
  bool operator==(const Scroll&) const = default;
};

// Lines a notch of the mouse wheel scrolls, as on either system by default.
inline constexpr int kWheelLines = 3;

// An area in logical pixels; a point is inside when min <= p < max.
struct IRect {
  int64_t minX, minY, maxX, maxY;
  bool contains(int64_t x, int64_t y) const { return minX <= x && x < maxX && minY <= y && y < maxY; }
  bool operator==(const IRect&) const = default;
};

struct Input {
  // The program is to close at once: SIGINT or SIGTERM (Ctrl+C), the
  // screenshot mode's end.
  bool closed = false;
  // The window's close button (Alt+F4, WM_CLOSE): closes at once when no
  // build runs, else the flow asks first.
  bool closeAsked = false;
  // The session ends (Windows' shut-down or sign-out): a build is cancelled,
  // its log's trailer written, before the loop ends.
  bool ending = false;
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
  // Notches the mouse wheel has turned and no tick has taken yet: positive
  // away from the user (up), fractions from wheels and touchpads that
  // scroll finely.
  double wheel = 0;
};

// One area of a drawn frame: a button, with what a click on it does, or a
// scrolling area (scroll set, fn empty), which a click gives the focus and
// which the wheel over it and PageUp, PageDown, Home and End while it has
// the focus move.
struct Hit {
  IRect r;
  std::function<void()> fn;
  std::function<void(Scroll)> scroll = nullptr;
};

// The cursor in logical pixels as clicks see it: device pixels truncated to
// whole pixels, divided by k, truncated again.
std::pair<int64_t, int64_t> logicalCursor(const Input& in, double k);

}  // namespace recomp::ui
