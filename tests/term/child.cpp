// SPDX-License-Identifier: MIT
#include "child.h"

#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <unistd.h>
#endif

using namespace recomp;
using namespace recomp::base;

std::string childProgram() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::string self = narrow(std::wstring(buf, n));
  return paths::join({paths::dir(self), "term_child.exe"});
#else
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminating zero, so the length has to come from n; a failure gives an
  // empty path.
  std::string self(buf, n > 0 ? size_t(n) : 0);
  return paths::join({paths::dir(self), "term_child"});
#endif
}

std::vector<std::string> consoleSteps(std::vector<std::string> steps) {
  // Goes first because the child runs its steps in order, and only output after "con" is sent to
  // the console.
  steps.insert(steps.begin(), "con");
  return steps;
}
