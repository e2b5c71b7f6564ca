// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app.h"
#include "app/embedded.h"
#include "app/flags.h"
#include "app/guard.h"
#include "app/removal.h"
#include "app/shots.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/text.h"
#include "game/buildinfo.h"
#include "game/state.h"
#include "shell/shell.h"

namespace recomp::app {

using namespace base;

namespace {

// How long closing waits for the tasks: the build's (whose setup's tree is
// already gone by then), the release check and open folder dialogs.
constexpr auto kShutdownBound = std::chrono::seconds(5);

// -remove -yes: the removal with no window, its outcome on the standard
// outputs and in the exit status.
int removeQuietly(const std::string& program) {
  installGuard();
  note(strf("start %s %s (%s): removing the build", program.c_str(), game::kVersion.c_str(), game::kCommit.c_str()));
  game::Manifest m;
  if (Error e = game::decodeManifest(std::string(embeddedManifest().text()), m)) fatal("launcher.json: " + e.text());
  return removeWithoutWindow(m, game::statePath(m));
}

}  // namespace

int run(const std::vector<std::string>& args) {
  std::string program = args.empty() ? "recomp-installer" : args[0];
  Flags flags;
  FlagResult parsed = parseFlags(program, {args.begin() + (args.empty() ? 0 : 1), args.end()}, flags);
  if (parsed.outcome != FlagResult::kOk) {
    std::fputs(parsed.message.c_str(), stderr);
    return parsed.outcome == FlagResult::kHelp ? 0 : 2;
  }
  // The user's language, as the system is set (LANGUAGE first): every text
  // from here on, the message boxes among them.
  useLanguage(chooseLanguage(wantedLanguages(), catalogLanguages()));
  if (flags.remove && flags.yes) return removeQuietly(program);
  shell::watchCloseSignals();
  // A crash's handler could only write its lines: the box comes at the next
  // start. The screenshot mode, which nobody watches, leaves it for a later
  // one. Taken before the guard, whose handler keeps the mark open (Windows
  // would not let it be emptied then).
  const std::string crashed = flags.shots.empty() ? takeCrashNotice() : "";
  installGuard();
  note(strf("start %s %s (%s)%s", program.c_str(), game::kVersion.c_str(), game::kCommit.c_str(),
            language().empty() ? "" : (", in " + language()).c_str()));
  if (!crashed.empty()) {
    std::fprintf(stderr, "%s\n", crashed.c_str());
    shell::alert(crashed);
  }

  std::unique_ptr<App> a;
  if (Error e = newApp(a)) fatal(e.text());
  if (flags.shots.empty()) a->sweepOnFirstTick();
  if (flags.build) a->buildOnFirstTick();
  if (flags.remove) a->removeOnFirstTick();
  if (!game::kVersion.empty() && game::kVersion[0] == 'v' && flags.shots.empty()) a->checkReleaseOnceShown();
  if (flags.shots.empty()) a->readRoomOnceShown();

  // TRANSLATORS: the window's title: "Dravenhold — recomp installer v0.1.0".
  const std::string title = tr("{title} \u2014 recomp installer {version}",
                               {{"title", a->flow().manifest().localTitle()}, {"version", game::kVersion}});
  Error e;
  if (flags.shots.empty()) {
    e = shell::runFrameLoop(*a, title);
  } else {
    ShotDirector shots(*a, flags.shots);
    e = shell::runFrameLoop(shots, title);
  }
  if (e) fatal(e.text());
  if (!a->shutdown(kShutdownBound)) {
    // A task that does not end in time is left behind with the record it uses.
    note(strf("closing: %llu task(s) still running after %lld s, left behind", (unsigned long long)a->tasksRunning(),
              (long long)std::chrono::seconds(kShutdownBound).count()));
    std::fflush(nullptr);
    std::_Exit(0);
  }
  a.reset();
  return 0;
}

}  // namespace recomp::app
