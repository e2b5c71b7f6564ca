// SPDX-License-Identifier: MIT
#include <chrono>
#include <string>
#include <vector>

#include "app/shots.h"
#include "base/files.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "ui/png.h"

namespace recomp::app {

using namespace base;
using ui::Screen;

namespace {

constexpr int64_t kScenes = 6;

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

bool ShotDirector::update() {
  if (quitting_) app_.input().closed = true;
  // The scenes are staged and captured by the tick count: one at a time.
  app_.input().ticks = 1;
  if (!app_.update()) return false;
  if (app_.ticks() % 8 == 1) {
    if (next_ < kScenes) {
      stage();
    } else {
      quitting_ = true;  // every scene is captured: the next tick ends the loop
    }
  }
  return true;
}

bool ShotDirector::draw(ui::Image& dst) {
  const bool drew = app_.draw(dst);
  if (app_.ticks() % 8 == 7 && captured_ != app_.ticks()) {
    captured_ = app_.ticks();
    capture(dst);
  }
  return drew;
}

void ShotDirector::stage() {
  pipeline::Progress p;
  p.start = pipeline::Clock::now() - std::chrono::seconds(754);
  p.lines.assign(std::begin(sampleLines), std::end(sampleLines));
  p.step = 4;
  p.steps = 11;
  p.stepText = "Vostrel: finding every function (about 15 minutes, once)";
  std::string logPath = app_.buildRun().logPath();
  Flow& flow = app_.flow();
  const std::string repoDir = flow.repoDir();
  Scene scene;
  scene.launchers = flow.launchers();
  switch (next_) {
    case 0:
      scene.game = sampleGame(flow.manifest());
      scene.found = tr("Found in your Steam library");
      break;
    case 1: scene.found = flow.found(); break;
    case 2: scene.screen = Screen::kWork; break;
    case 3:
      scene.screen = Screen::kWork;
      scene.details = true;
      break;
    case 4:
      scene.screen = Screen::kDone;
      scene.launchers = {paths::join({repoDir, "Vostrel (recomp).cmd"}), paths::join({repoDir, "Skarncliff (recomp).cmd"})};
      break;
    default:
      scene.screen = Screen::kFail;
      logPath = "x";
      p.reason = sampleReason;
      p.lines.insert(p.lines.end(), std::begin(sampleFailure), std::end(sampleFailure));
      break;
  }
  flow.stage(scene);
  app_.showProgress(std::move(p), logPath);
}

void ShotDirector::capture(const ui::Image& dst) {
  if (capture_) {
    capture_(dst, next_++);
    return;
  }
  const std::string path = paths::join({folder_, strf("screen-%lld.png", (long long)next_)});
  Error e = makeDirs(folder_);
  if (!e) e = writeFile(path, ui::encodePng(dst), 0666);
  noteIgnored("writing " + path, e);
  next_++;
}

}  // namespace recomp::app
