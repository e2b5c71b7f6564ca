// SPDX-License-Identifier: MIT
// The desktop around the window: what the program shows and asks for
// outside it (ui/outside.h) told to the system as it changes. Desk is the
// seam, one per system: desk_windows.h (the taskbar button, the
// notification area, the power and shut-down requests) and desk_posix.h
// (the launcher entry, the notifications and the inhibitor lock on the
// session and system buses, and SDL's flash); the tests record it.
// DeskNotifier, portable, decides which of its calls a tick makes.
// UI thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "ui/outside.h"

namespace recomp::shell {

class Desk {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Desk() = default;

  // The progress on the window's button; kNone takes it away.
  virtual void bar(ui::Outside::Bar kind, double share) = 0;
  // A build has ended while the window is not in front: its button asks for
  // attention until the window comes forward, and the system shows a
  // notification with o.title and o.text (o.failed: a failure's), which,
  // clicked, brings the window forward where the system allows it.
  virtual void tell(const ui::Outside& o) = 0;
  // The window has come forward since the last tell.
  virtual void front() = 0;
  // A build has started: the computer is kept awake (for o.who, o.why) and
  // the session's end is held up (o.shutdownReason), until release.
  virtual void hold(const ui::Outside& o) = 0;
  virtual void release() = 0;
  // Each tick: the answers and signals that have come since.
  virtual void tick(Clock::time_point now) = 0;
};

class DeskNotifier {
 public:
  using Clock = Desk::Clock;
  // The least time between two changes of the bar's share told.
  static constexpr Clock::duration kShareGap = std::chrono::seconds(1);

  explicit DeskNotifier(Desk& desk) : desk_(desk) {}

  // Each tick, after its frame: what the program shows outside now, and
  // whether the window is in front (it has the keyboard focus). A new kind
  // of bar is told at once, a new share at most once per kShareGap; a
  // build's start and end at once; a build's end only when the window is
  // not in front, and front once it has come forward after that.
  void update(const ui::Outside& o, bool inFront, Clock::time_point now);

 private:
  Desk& desk_;
  bool started_ = false;
  ui::Outside::Bar bar_ = ui::Outside::Bar::kNone;
  double share_ = 0;
  std::optional<Clock::time_point> shareTold_;
  bool holding_ = false;
  uint64_t ended_ = 0;
  bool told_ = false;  // a build's end was told and the window has not come forward since
};

}  // namespace recomp::shell
