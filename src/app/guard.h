// SPDX-License-Identifier: MIT
// Fatal stops, the start-up guard and the crash handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace recomp::app {

// Logs "stopped: <error>", prints the error on standard error, shows the
// message box and ends the process with status 1.
[[noreturn]] void fatal(const std::string& error);

// Turns an exception that escapes into a "panic: " entry with the stack
// trace and a fatal stop. A crash (a fault signal; an unhandled exception on
// Windows) is handled with only what is safe in a crashed process, which
// may hold the heap's lock: the "panic: " line and the stack trace are
// written to the diagnostic log and to the crash mark, both opened here, then
// the process ends as the system ends a crashed one. The message box waits
// for the next start (takeCrashNotice).
void installGuard();
// When the last run crashed: "The installer stopped unexpectedly last time;
// details in <log>." and the mark is removed, so it is told once. Else empty.
// Called before installGuard: on Windows the mark cannot be emptied while
// this process's handler holds it open.
std::string takeCrashNotice();
// The crash mark beside the diagnostic log: missing, empty, or the lines
// of a crash not yet told; "" when there is no log (base::logPath).
std::string crashMarkPath();
// The calling thread's stack, one frame per line (guard_posix.cpp,
// guard_windows.cpp).
std::string stackTrace();

// "<local time> panic: <what>\n", the time as the diagnostic log writes it,
// from the seconds since 1970 and the zone's offset east of UTC taken at
// start-up. Written into buf without allocating or any call that is not safe
// in a signal handler; cut at cap. Returns its length.
size_t crashLine(char* buf, size_t cap, int64_t unixTime, int64_t offset, const char* what);

// Each system's part of the guard (guard_posix.cpp, guard_windows.cpp):
// opens the log and the mark (base::File::openAppend: never through a
// link; neither when there is no log), then installs the crash handler.
void installCrashHandlers();

}  // namespace recomp::app
