// The diagnostic log (launcher.log), fatal stops and the start-up guard.
#pragma once
#include <ctime>
#include <string>

// The log's full path; makes its folder (0755) on every call.
std::string logPath();
// Appends "<RFC 3339 local time> <message>\n" with a single write.
void note(const std::string& message);
// Local time with seconds and the zone offset; "Z" in UTC.
std::string rfc3339(std::time_t t);

// Logs "stopped: <error>", prints the error on standard error, shows the
// message box and ends the process with status 1.
[[noreturn]] void fatal(const std::string& error);
// A blocking error message box captioned "recomp installer".
void alert(const std::string& text);

// Turns an exception that escapes, or a crash signal, into a "panic: " entry
// with the stack trace and a fatal stop.
void installGuard();
// The calling thread's stack, one frame per line (platform variants).
std::string stackTrace();
