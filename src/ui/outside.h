// SPDX-License-Identifier: MIT
// What the program shows and asks for outside its window: the progress on
// its taskbar button (or its launcher in a dock), word of a build's end
// for a user who is not looking, and the computer kept awake while a build
// runs. A plain value, made each tick from the screen flow beside the
// frame; the shells tell the system what changed (shell/desk.h).
#pragma once
#include <cstdint>
#include <string>

namespace recomp::ui {

struct Outside {
  enum class Bar {
    kNone,    // no progress shown: the start and done screens
    kBusy,    // working, how far unknown: before the first step, a download of no known size
    kShare,   // share done
    kFailed,  // the failure screen (red on Windows' taskbar)
  };
  Bar bar = Bar::kNone;
  double share = 0;  // kShare: 0 to 1, the work screen's bar

  // From a build's start until its end: the computer stays awake, and a
  // shut-down or sign-out is held up with shutdownReason.
  bool building = false;
  std::string who, why;       // logind's and the screen saver's words: "Dravenhold installer", "A build is running"
  std::string shutdownReason;  // "A build of Dravenhold is running"

  // Counts the builds that ended with a success or a failure (a cancel is
  // no news): each new count is told, when the window is not in front, by
  // a flash of its button and a notification with these words.
  uint64_t ended = 0;
  bool failed = false;
  std::string title, text;  // "Dravenhold recomp installer", "Dravenhold is built. Press Play to start it."

  bool operator==(const Outside&) const = default;
};

}  // namespace recomp::ui
