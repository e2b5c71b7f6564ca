// Start-up: flags, the start line, the application record, the first build
// and the release check, then the window until it closes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/flags.h"
#include "core/log.h"
#include "core/text.h"
#include "pipeline/build.h"
#include "shell/shell.h"

#ifdef _WIN32
#include <windows.h>
// shellapi after windows.h
#include <shellapi.h>

#include "core/sys.h"

static std::vector<std::string> commandLine(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 0; i < n; i++) args.push_back(narrow(w[i]));
  LocalFree(w);
  return args;
}
#else
static std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args = commandLine(argc, argv);
  std::string program = args.empty() ? "recomp-installer" : args[0];
  Flags flags;
  FlagResult parsed = parseFlags(program, {args.begin() + (args.empty() ? 0 : 1), args.end()}, flags);
  if (parsed.outcome != FlagResult::ok) {
    std::fputs(parsed.message.c_str(), stderr);
    return parsed.outcome == FlagResult::help ? 0 : 2;
  }
  watchCloseSignals();
  installGuard();
  note(strf("start %s %s (%s)", program.c_str(), version.c_str(), commit.c_str()));

  std::unique_ptr<App> owned;
  if (Error e = newApp(owned)) fatal(e.text());
  // The record lives until the process ends: background tasks may still hold it.
  App& a = *owned.release();
  a.shots = flags.shots;
  if (flags.build) a.build();
  if (!version.empty() && version[0] == 'v' && a.shots.empty()) startReleaseCheck(a);

  if (Error e = runFrameLoop(a, a.m.Title + " \u2014 recomp installer " + version)) fatal(e.text());
  // Tasks that still run are abandoned; a running setup was killed by Update.
  std::fflush(nullptr);
  std::_Exit(0);
}
