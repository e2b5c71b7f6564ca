// SPDX-License-Identifier: MIT
// The portable half of the frame loop, shared by both shells: when the next
// tick is due, and which rows of a drawn frame differ from the one on
// screen. A still window costs next to nothing: it is not drawn, not shown
// again, and after a second of stillness it ticks only a few times a second
// until input arrives.
#pragma once
#include <chrono>
#include <optional>
#include <utility>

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

  explicit Pacer(Clock::time_point start) : next_(start) {}

  // After each tick, at now: whether it drew a new frame.
  void ticked(bool drew, Clock::time_point now);
  // When the next tick is due: input (any event from the window system)
  // brings a still window's tick forward to the ordinary schedule.
  Clock::time_point due(bool input) const;
  bool still() const { return still_ >= kStillAfter; }

 private:
  Clock::time_point next_;       // the ordinary schedule: start + n ticks
  Clock::time_point stillDue_;   // the last tick + kStillTick
  int still_ = 0;                // ticks in a row without a new frame
};

// The rows [first, last) in which frame differs from shown; none when equal.
// A frame of another size differs in every row.
std::optional<std::pair<int, int>> changedRows(const ui::Image& shown, const ui::Image& frame);

}  // namespace recomp::shell
