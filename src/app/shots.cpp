// SPDX-License-Identifier: MIT
// The screenshot mode: each screen staged with sample data in turn, captured
// six ticks later into screen-<n>.png, then the loop ends.
#include <chrono>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "ui/png.h"

namespace recomp::app {

using namespace base;
using ui::Screen;

namespace {

const char* const sampleLines[] = {
    "[2/11] Copying your copy of Skarncliff into game\\",
    "  Already in game\\ (skipping).",
    "",
    "[3/11] Vostrel: analysing vostmain.exe (seconds)",
    "  Already done (skipping).",
    "",
    "[4/11] Vostrel: finding every function (about 15 minutes, once)",
    "  Disassembling...",
};

const char* const sampleFailure[] = {
    "",
    "[1/11] Checking the tools the pipeline needs",
    "  Python: py -3",
    "  Visual Studio 2022 with the C++ tools is not installed.",
    "  Install the Visual Studio 2022 Build Tools with the C++ workload now (winget, about 3 GB, asks for admin)? yes",
    "",
    ("Setup stopped: the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', "
     "then run Setup.cmd again."),
};

const char* const sampleReason =
    "the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', then run "
    "Setup.cmd again.";

// A folder that passes the manifest's file test: an empty file for the first
// alternative of every entry, wildcards filled in. Failures only go to the
// diagnostic log: the pictures are made all the same.
std::string sampleGame(const game::Manifest& m) {
  const std::string dir = paths::join({tempDir(), "SteamLibrary", "steamapps", "common", m.game.steam});
  noteIgnored("making the sample game folder", makeDirs(dir));
  for (const std::string& entry : m.game.files) {
    std::string name = entry.substr(0, entry.find('|'));
    name = replaceAll(replaceAll(name, "*", "game"), "?", "x");
    const std::string p = paths::join({dir, name});
    Error e = makeDirs(paths::dir(p));
    if (!e) e = writeFile(p, "", 0644);
    noteIgnored("making the sample game file " + p, e);
  }
  return dir;
}

}  // namespace

void App::stageScene() {
  if (frame % 8 != 1) return;
  pipeline::Progress p;
  p.start = pipeline::Clock::now() - std::chrono::seconds(754);
  p.lines.assign(std::begin(sampleLines), std::end(sampleLines));
  p.step = 4;
  p.steps = 11;
  p.stepText = "Vostrel: finding every function (about 15 minutes, once)";
  std::string logPath = run.logPath();
  msg.clear();
  switch (shots.next) {
    case 0:
      st.game = sampleGame(m);
      found = "Found in your Steam library";
      screen = Screen::kStart;
      break;
    case 1:
      st.game.clear();
      screen = Screen::kStart;
      break;
    case 2:
      details = false;
      screen = Screen::kWork;
      break;
    case 3:
      details = true;
      screen = Screen::kWork;
      break;
    case 4:
      launchers = {paths::join({repoDir(), "Vostrel (recomp).cmd"}), paths::join({repoDir(), "Skarncliff (recomp).cmd"})};
      screen = Screen::kDone;
      break;
    case 5:
      logPath = "x";
      p.reason = sampleReason;
      p.lines.insert(p.lines.end(), std::begin(sampleFailure), std::end(sampleFailure));
      screen = Screen::kFail;
      break;
    default:
      shots.quitting = true;
      break;
  }
  run.replaceProgress(std::move(p), logPath);
}

void App::saveShot(const ui::Image& dst) {
  const std::string path = paths::join({shots.folder, strf("screen-%lld.png", (long long)shots.next)});
  Error e = makeDirs(shots.folder);
  if (!e) e = writeFile(path, ui::encodePng(dst), 0666);
  noteIgnored("writing " + path, e);
  shots.next++;
}

}  // namespace recomp::app
