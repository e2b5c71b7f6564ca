// SPDX-License-Identifier: MIT
// The entry point: the command line as UTF-8, then start-up.
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/sys.h"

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

static void useUtf8Text() {}
#else
#include <langinfo.h>

#include <clocale>
#include <cstring>

static std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

// Xlib turns the window title into the window manager's UTF-8 name only in
// a UTF-8 character type; in the C locale the title would reach it as raw
// bytes ("â€”" for an em dash). Only LC_CTYPE changes: numbers stay C.
static void useUtf8Text() {
  if (!std::setlocale(LC_CTYPE, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}
#endif

int main(int argc, char** argv) {
  // First of all: on Windows, DLLs come from the system folder alone from
  // here on (see sys.h; nothing of ours runs before this but two string
  // constants' constructors).
  recomp::base::limitDllSearch();
  useUtf8Text();  // before any thread starts
  return recomp::app::run(commandLine(argc, argv));
}
