// SPDX-License-Identifier: MIT
// Fatal stops and the start-up guard.
#pragma once
#include <string>

namespace recomp::app {

// Logs "stopped: <error>", prints the error on standard error, shows the
// message box and ends the process with status 1.
[[noreturn]] void fatal(const std::string& error);

// Turns an exception that escapes, or a crash signal, into a "panic: " entry
// with the stack trace and a fatal stop.
void installGuard();
// The calling thread's stack, one frame per line (guard_posix.cpp,
// guard_windows.cpp).
std::string stackTrace();

// Each system's part of the guard: the handlers for crash signals or
// exceptions (guard_posix.cpp, guard_windows.cpp), which end in onCrash.
void installCrashHandlers();
void onCrash(const std::string& value);

}  // namespace recomp::app
