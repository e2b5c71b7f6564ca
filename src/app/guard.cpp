// SPDX-License-Identifier: MIT
#include "app/guard.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/files.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/paths.h"
#include "shell/shell.h"

namespace recomp::app {

using base::note;

void fatal(const std::string& error) {
  note("stopped: " + error);
  std::fprintf(stderr, "%s\n", error.c_str());
  std::fflush(stderr);
  const std::string log = base::logPath();
  // TRANSLATORS: a message box; {error} is the reason (often in English), {log} the diagnostic log's path.
  shell::alert(log.empty() ? base::tr("The installer stopped: {error}", {{"error", error}})
                           : base::tr("The installer stopped: {error}\n\nDetails: {log}", {{"error", error}, {"log", log}}));
  std::fflush(nullptr);
  std::_Exit(1);
}

namespace {

std::string exceptionText(std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "unknown exception";
  }
}

void onTerminate() {
  std::exception_ptr ep = std::current_exception();
  std::string value = ep ? exceptionText(ep) : "terminate called without an active exception";
  note("panic: " + value + "\n" + stackTrace());
  fatal(value);
}

// Appends the digits of v, at least width of them.
void putNumber(char*& p, char* end, int64_t v, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 24);
  while (n < width && n < 24) digits[n++] = '0';
  while (n > 0 && p < end) *p++ = digits[--n];
}

void putText(char*& p, char* end, const char* s) {
  while (*s && p < end) *p++ = *s++;
}

}  // namespace

size_t crashLine(char* buf, size_t cap, int64_t unixTime, int64_t offset, const char* what) {
  if (cap == 0) return 0;
  // The civil date of a day count (days since 1970-01-01), by whole eras of
  // 400 years: arithmetic only.
  const int64_t local = unixTime + offset;
  int64_t days = local / 86400, secs = local % 86400;
  if (secs < 0) secs += 86400, days--;
  const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);

  char* p = buf;
  char* end = buf + cap;
  putNumber(p, end, year, 4);
  putText(p, end, "-");
  putNumber(p, end, month, 2);
  putText(p, end, "-");
  putNumber(p, end, day, 2);
  putText(p, end, "T");
  putNumber(p, end, secs / 3600, 2);
  putText(p, end, ":");
  putNumber(p, end, secs / 60 % 60, 2);
  putText(p, end, ":");
  putNumber(p, end, secs % 60, 2);
  if (offset == 0) {
    putText(p, end, "Z");
  } else {
    putText(p, end, offset < 0 ? "-" : "+");
    const int64_t off = offset < 0 ? -offset : offset;
    putNumber(p, end, off / 3600, 2);
    putText(p, end, ":");
    putNumber(p, end, off / 60 % 60, 2);
  }
  putText(p, end, " panic: ");
  putText(p, end, what);
  putText(p, end, "\n");
  return size_t(p - buf);
}

std::string crashMarkPath() {
  const std::string log = base::logPath();
  return log.empty() ? "" : base::paths::join({base::paths::dir(log), "launcher.crash"});
}

std::string takeCrashNotice() {
  const std::string path = crashMarkPath();
  std::string mark;
  if (path.empty() || base::readFile(path, mark) || mark.empty()) return "";
  // Cleared before it is told, so a second start never tells it again:
  // removed (which never follows a link) and made anew by the guard.
  (void)base::removeFile(path);
  return base::tr("The installer stopped unexpectedly last time; details in {log}.", {{"log", base::logPath()}});
}

void installGuard() {
  std::set_terminate(onTerminate);
  installCrashHandlers();
}

}  // namespace recomp::app
