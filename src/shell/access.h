// SPDX-License-Identifier: MIT
// The portable half of the shells' accessibility bridges (Microsoft Active
// Accessibility in access_windows.h, AT-SPI through ATK in access_posix.h):
// which events a new frame's description calls for. A screen change (a
// description of another shape) is a reorder, with the focus and any alert
// on the new screen; within a screen, a moved focus, a button enabled or
// disabled and an alert's new text are told at once, and changed names and
// values (the step line, the bar, the elapsed time) at most twice a second,
// so a reader is not flooded while a build runs. UI thread only.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "ui/access.h"

namespace recomp::shell {

enum class AccessChange {
  kReorder,  // another set of elements: every element handed out before is gone
  kFocus,    // the keyboard focus moved to the element
  kState,    // the element was enabled, disabled, focused or left by the focus
  kName,
  kValue,
  kAlert,  // an alert appeared, or its text changed: say it at once
};

struct AccessEvent {
  AccessChange change;
  size_t element = 0;  // an index into the description (none for kReorder)
  bool operator==(const AccessEvent&) const = default;
};

class AccessNotifier {
 public:
  using Clock = std::chrono::steady_clock;
  // The least time between two rounds of name and value events.
  static constexpr Clock::duration kChangeGap = std::chrono::milliseconds(500);

  // A newly drawn frame's description at now: it becomes current, and the
  // events it calls for now come back in order (a reorder first).
  std::vector<AccessEvent> frame(const ui::Description& d, Clock::time_point now);
  // Each tick: the name and value events held back that are due at now.
  std::vector<AccessEvent> due(Clock::time_point now);

  // What the readers are told: the last drawn frame's description.
  const ui::Description& current() const { return current_; }
  // Counts the reorders: an element handed out in an earlier generation
  // stands for one that is no longer there.
  uint64_t generation() const { return generation_; }

 private:
  ui::Description current_;
  bool started_ = false;  // a first description has come
  uint64_t generation_ = 0;
  std::set<size_t> names_, values_;  // changed since the last round
  std::optional<Clock::time_point> lastRound_;
};

}  // namespace recomp::shell
