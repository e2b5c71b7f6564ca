// SPDX-License-Identifier: MIT
#include "base/log.h"

#include "base/files.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"

namespace recomp::base {

std::string logPath() {
  std::string base = configDir();
  const bool shared = base.empty();  // others may make folders there too
  if (shared) base = tempDir();
  std::string dir = paths::join({base, kOwnFolder});
  // Where the folder cannot be made, the note that says so could not be
  // written either.
  (void)makeDirs(dir);
  std::string foreign;
  if (shared && (findForeignFolder(dir, foreign) || !foreign.empty())) return "";
  return paths::join({dir, "launcher.log"});
}

static long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

static long long tmSeconds(const std::tm& t) {
  return daysFromCivil(t.tm_year + 1900LL, unsigned(t.tm_mon + 1), unsigned(t.tm_mday)) * 86400 + t.tm_hour * 3600 +
         t.tm_min * 60 + t.tm_sec;
}

// t in the local zone, or in UTC: the system's reentrant calls.
static std::tm calendarTime(std::time_t t, bool local) {
  std::tm tm{};
#ifdef _WIN32
  (void)(local ? localtime_s(&tm, &t) : gmtime_s(&tm, &t));
#else
  (void)(local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm));
#endif
  return tm;
}

std::tm localTime(std::time_t t) { return calendarTime(t, true); }

long long utcOffset(std::time_t t) { return tmSeconds(localTime(t)) - tmSeconds(calendarTime(t, false)); }

std::string rfc3339(std::time_t t) {
  const std::tm local = localTime(t);
  long long off = utcOffset(t);
  std::string s = strf("%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
  if (off == 0) return s + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return s + strf("%c%02lld:%02lld", sign, off / 3600, off / 60 % 60);
}

void note(const std::string& message) {
  std::string line = rfc3339(std::time(nullptr)) + " " + message + "\n";
  const std::string path = logPath();
  if (!path.empty()) (void)appendFile(path, line);  // nowhere left to tell
}

void noteIgnored(const std::string& what, const Error& e) {
  if (e) note("ignored: " + what + ": " + e.text());
}

}  // namespace recomp::base
