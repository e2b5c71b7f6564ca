// SPDX-License-Identifier: MIT
// The diagnostic log, launcher.log in the program's folder under the user's
// configuration folder: one line per event, each "<local time> <what>".
#pragma once
#include <ctime>
#include <string>

#include "base/error.h"

namespace recomp::base {

// The log's full path; makes its folder (0755) on every call. Without a
// configuration folder the log goes to the program's folder in the
// temporary folder, where another user could have made that folder first
// (with links to this user's files in it): there it must be the user's own
// (base::findForeignFolder), else there is no log and the path is "".
std::string logPath();
// Appends "<RFC 3339 local time> <message>\n" with a single write, never
// through a link (File::openAppend). A log that cannot be written is the
// one failure nobody hears of.
void note(const std::string& message);
// For an error that is deliberately not acted upon: logs "ignored: <what>:
// <error>" when e is a failure, nothing otherwise.
void noteIgnored(const std::string& what, const Error& e);
// Local time with seconds and the zone offset; "Z" in UTC.
std::string rfc3339(std::time_t t);
// The local zone's offset from UTC at t, in seconds (east positive).
long long utcOffset(std::time_t t);
// The calendar time of t in the local zone, on every system: the log's
// times and the build logs' names.
std::tm localTime(std::time_t t);

}  // namespace recomp::base
