// SPDX-License-Identifier: MIT
// The window shell: owns the window and the 30-ticks-per-second loop, turns
// the platform's events into the frame's input, and shows the frames that
// the callbacks draw. shell_posix.cpp (SDL2) and shell_windows.cpp (Win32);
// the only code that sees the platform's window.
#pragma once
#include <string>

#include "base/error.h"
#include "ui/frame.h"

namespace recomp::shell {

// Runs until update ends the loop; an error is a frame-loop failure.
Error runFrameLoop(ui::FrameCallbacks& game, const std::string& title);

// From here on SIGINT and SIGTERM (on Windows: Ctrl+C) count as the close
// button instead of ending the process at once.
void watchCloseSignals();

// A blocking error message box captioned "recomp installer". Without a
// display it returns at once.
void alert(const std::string& text);

}  // namespace recomp::shell
