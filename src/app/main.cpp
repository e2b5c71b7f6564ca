// SPDX-License-Identifier: MIT
// The entry point: the command line as UTF-8, then start-up.
#include <string>
#include <vector>

#include "app/startup.h"

#ifdef _WIN32
#include <windows.h>
// shellapi after windows.h
#include <shellapi.h>

#include "base/win.h"

static std::vector<std::string> commandLine(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 0; i < n; i++) args.push_back(recomp::base::narrow(w[i]));
  LocalFree(w);
  return args;
}
#else
static std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }
#endif

int main(int argc, char** argv) { return recomp::app::run(commandLine(argc, argv)); }
