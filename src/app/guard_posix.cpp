// SPDX-License-Identifier: MIT
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/guard.h"
#include "base/files.h"
#include "base/log.h"

namespace recomp::app {

std::string stackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; i++) {
    out += "\t";
    out += names ? names[i] : "?";
    out += "\n";
  }
  std::free(names);
  return out;
}

namespace {

// Set once at start-up, before the handler is installed; only read by it.
int logFd = -1, markFd = -1;
int64_t zoneOffset = 0;

// The texts of the signals handled, fixed: strsignal may allocate.
const char* signalText(int sig) {
  switch (sig) {
    case SIGSEGV: return "signal SEGV: Segmentation fault";
    case SIGBUS: return "signal BUS: Bus error";
    case SIGFPE: return "signal FPE: Floating point exception";
    case SIGILL: return "signal ILL: Illegal instruction";
    case SIGABRT: return "signal ABRT: Aborted";
  }
  return "signal";
}

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Runs in a crashed process, perhaps inside malloc with the heap's lock held:
// only async-signal-safe calls (write, backtrace_symbols_fd, raise), no
// allocation, no file opened. The line goes to standard error, the log and
// the mark; the stack trace to the log. SA_RESETHAND has put back the
// default action, which the raised signal then takes once the handler
// returns (a fault inside the handler takes it at once).
void onSignal(int sig) {
  const int saved = errno;
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char line[128];
  const size_t n = crashLine(line, sizeof line, int64_t(now.tv_sec), zoneOffset, signalText(sig));
  writeAll(2, line, n);
  if (logFd >= 0) {
    writeAll(logFd, line, n);
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), logFd);
  }
  if (markFd >= 0) writeAll(markFd, line, n);
  errno = saved;
  ::raise(sig);
}

}  // namespace

void installCrashHandlers() {
  // backtrace loads the unwinder on its first call, which allocates: not in
  // the handler.
  void* warm[1];
  (void)::backtrace(warm, 1);
  zoneOffset = base::utcOffset(std::time(nullptr));
  // Open until the process ends.
  static base::File log, mark;
  const std::string logPath = base::logPath();
  if (!logPath.empty() && !log.isOpen() && !log.openAppend(logPath)) logFd = int(log.handle());
  if (!logPath.empty() && !mark.isOpen() && !mark.openAppend(crashMarkPath())) markFd = int(mark.handle());

  static char altStack[64 * 1024];  // a stack overflow still gets its line
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace recomp::app
