// SPDX-License-Identifier: MIT
#include "child.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <unistd.h>
#endif

using namespace recomp;
using namespace recomp::base;
using namespace recomp::term;

std::string selfProgram() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return narrow(std::wstring(buf, n));
#else
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return std::string(buf, n > 0 ? size_t(n) : 0);
#endif
}

std::string childProgram() {
  return paths::join({paths::dir(selfProgram()), kWindows ? "term_child.exe" : "term_child"});
}

std::vector<std::string> consoleSteps(std::vector<std::string> steps) {
  // Goes first because the child runs its steps in order, and only output after "con" is sent to
  // the console.
  steps.insert(steps.begin(), "con");
  return steps;
}

// Reads to the end, then waits: the order every caller follows.
Ran finish(Proc& p) {
  Ran r;
  char buf[4096];
  for (;;) {
    size_t n = 0;
    Error e = p.read(buf, sizeof buf, n);
    r.out.append(buf, n);
    if (e) {
      r.end = e.text();
      break;
    }
  }
  r.code = p.wait();
  return r;
}

Ran run(const std::vector<std::string>& steps, const std::string& dir) {
  std::unique_ptr<Proc> p;
  Error e = start(dir, childProgram(), consoleSteps(steps), p);
  if (e || !p) {
    ADD_FAILURE() << "Start: " << e.text();
    return {};
  }
  return finish(*p);
}

// Reads until the cleaned output holds marker; false at the end of output.
bool readUntil(Proc& p, std::string& out, const std::string& marker) {
  char buf[4096];
  while (clean(out).find(marker) == std::string::npos) {
    size_t n = 0;
    Error e = p.read(buf, sizeof buf, n);
    out.append(buf, n);
    if (e) return clean(out).find(marker) != std::string::npos;
  }
  return true;
}

std::vector<int64_t> idsIn(const std::string& file) {
  std::vector<int64_t> ids;
  for (const std::string& l : splitString(slurp(file), "\n"))
    if (!l.empty()) ids.push_back(std::stoll(l));
  return ids;
}
