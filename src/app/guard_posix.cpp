// SPDX-License-Identifier: MIT
#include <execinfo.h>
#include <signal.h>
#include <string.h>

#include <cstdlib>
#include <string>

#include "app/guard.h"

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

static void onSignal(int sig) {
  // Restore the default so a fault inside the handler ends the process.
  ::signal(sig, SIG_DFL);
  onCrash(std::string("signal ") + ::sigabbrev_np(sig) + ": " + ::strsignal(sig));
}

void installCrashHandlers() {
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace recomp::app
