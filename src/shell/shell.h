// The window shell: owns the window and the 30-ticks-per-second loop, turns
// the platform's events into App::in, and shows the frames that App::Draw
// paints. shell_sdl.cpp on Linux, shell_win32.cpp on Windows.
#pragma once
#include <string>

#include "core/app.h"
#include "core/error.h"

// Runs until App::Update ends the loop; an error is a frame-loop failure.
Error runFrameLoop(App& a, const std::string& title);

// From here on SIGINT and SIGTERM (on Windows: Ctrl+C) count as the close
// button instead of ending the process at once.
void watchCloseSignals();
