// SPDX-License-Identifier: MIT
// The portable half of the frame loop, shared by both shells: one tick's
// calls and bookkeeping, when the next tick is due, and which rows of a
// drawn frame differ from the one on screen. A still window costs next to nothing: it is not drawn, not shown
// again, and after a second of stillness it ticks only a few times a second
// until input arrives.
#pragma once
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "ui/frame.h"
#include "ui/input.h"
#include "ui/raster.h"

namespace recomp::shell {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kTick = std::chrono::microseconds(1000000 / 30);
  // Between ticks of a still window; input ends the wait at once. What
  // changes without input (a task's result, a folder appearing on disk)
  // shows this much later at most.
  static constexpr Clock::duration kStillTick = std::chrono::milliseconds(250);
  // Ticks without a new frame after which the window counts as still.
  static constexpr int kStillAfter = 30;
  // Ticks in a row that drew at most a part of the frame (the work screen's
  // bar) after which the window counts as calm: then it lets every other
  // tick of the schedule pass, until input arrives or a frame changes more.
  static constexpr int kCalmAfter = 30;

  explicit Pacer(Clock::time_point start) : next_(start) {}

  // After each tick, at now: whether it drew a new frame, and whether that
  // frame may differ from the last anywhere (not only in a part).
  void ticked(bool drew, bool whole, Clock::time_point now);
  // When the next tick is due: input (any event from the window system)
  // brings a still or calm window's tick forward to the ordinary schedule.
  Clock::time_point due(bool input) const;
  bool still() const { return still_ >= kStillAfter; }
  bool calm() const { return !still() && calm_ >= kCalmAfter; }
  // Whether the wait for the next tick ends early on input.
  bool waitsForInput() const { return still() || calm(); }

 private:
  Clock::time_point next_;       // the ordinary schedule: start + n ticks
  Clock::time_point stillDue_;   // the last tick + kStillTick
  int still_ = 0;                // ticks in a row without a new frame
  int calm_ = 0;                 // ticks in a row without a new whole frame
};

// The rows [first, last) in which frame differs from shown, looking only at
// the pixels of within (the others are taken to be equal); none when equal.
// A frame of another size differs in every row.
std::optional<std::pair<int, int>> changedRows(const ui::Image& shown, const ui::Image& frame,
                                               const ui::IRect& within = {0, 0, std::numeric_limits<int>::max(),
                                                                          std::numeric_limits<int>::max()});

// What both shells do each tick once they have gathered the input: the
// button's count of held ticks, layout, update and draw through the
// callbacks, the pointer's shape, the frame drawn last beside the one on
// screen, and the pace. The shell then shows the rows it is given and
// sleeps until the pacer's time.
class Ticker {
 public:
  Ticker(ui::FrameCallbacks& callbacks, Pacer::Clock::time_point start);

  // Before each tick: whether the left button went down since the last one,
  // and whether it is down now. A click shorter than a tick still counts as
  // held for one.
  void button(bool wentDown, bool down);
  // Layout, update and draw; false once update ended the loop (then nothing
  // is drawn).
  bool tick();
  bool drew() const { return drew_; }  // the last tick drew a new frame
  bool hand() const { return hand_; }  // the pointer, over an enabled button
  bool handChanged() const { return handChanged_; }  // in the last tick
  const ui::Image& frame() const { return frame_; }  // drawn last

  // The rows of the frame to show: all of them when whole (the window was
  // exposed), else those of a new frame that differ from the frame on
  // screen, looked for among the rows the draw may have changed; none when
  // there is nothing new.
  std::optional<std::pair<int, int>> rowsToShow(bool whole) const;
  // The columns [first, last) of those rows that may differ: all of them
  // when whole, else the columns the draw may have changed.
  std::pair<int, int> columnsToShow(bool whole) const;
  // The rows [first, last) of the frame are on screen now, in the columns
  // given (all of them by default); the rest of those rows was already.
  void shown(std::pair<int, int> rows, std::pair<int, int> columns = {0, std::numeric_limits<int>::max()});
  // After the tick's frame is shown, at now: paces the next one.
  void paced(Pacer::Clock::time_point now) { pacer_.ticked(drew_, whole_, now); }
  const Pacer& pacer() const { return pacer_; }

 private:
  ui::FrameCallbacks& a_;
  Pacer pacer_;
  ui::Image frame_;   // the frame drawn last
  ui::Image screen_;  // the frame on screen
  int64_t held_ = 0;
  bool drew_ = false, whole_ = false, hand_ = false, handChanged_ = false;
  std::optional<Pacer::Clock::time_point> last_;  // when the last tick began
};

}  // namespace recomp::shell
