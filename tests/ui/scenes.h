// SPDX-License-Identifier: MIT
// The views the flow makes for each screen, with sample values: the
// screens' tests draw them, and the fit test draws each in every language.
#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ui/screens.h"

namespace recomp::ui::scenes {

inline const std::string kRepo = "/home/me/recomp/dravenhold-recomp";

// The views the flow makes for each screen, with sample values.
inline View header(Screen s) {
  View v;
  v.screen = s;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  return v;
}
inline View start(bool found) {
  View v = header(Screen::kStart);
  v.gameValid = found;
  v.found = "Found on this computer";
  v.gameFolder = found ? "/home/me/Games/Dravenhold" : "";
  v.gameName = "Dravenhold";
  v.filesText = "System/Dravenhold.exe";
  v.buildFolder = kRepo;
  v.note = "The first build takes 40 to 80 minutes and about 3 GB of disk space. The build tools the setup needs "
           "are installed when they are missing.";
  return v;
}
inline View work(bool details) {
  View v = header(Screen::kWork);
  v.step = 4;
  v.steps = 11;
  v.stepText = "Vostrel: finding every function";
  v.elapsed = "12m34s";
  v.details = details;
  std::deque<std::string> lines;
  for (int i = 0; i < 20; i++) lines.push_back("line " + std::to_string(i));
  if (details) v.lastLines = lastLines(lines, kWorkLines);
  return v;
}
inline View done() {
  View v = header(Screen::kDone);
  v.buildFolder = kRepo;
  v.launchers = {kRepo + "/Dravenhold (recomp).sh", kRepo + "/Dravenhold Classic (recomp).sh"};
  v.rebuild = "Rebuild";
  return v;
}
inline View fail(bool hasLog) {
  View v = header(Screen::kFail);
  v.reason = "Missing tools";
  std::deque<std::string> lines;
  for (int i = 0; i < 20; i++) lines.push_back("out " + std::to_string(i));
  v.tail = tailLines(lines, kTailLines);
  v.hasLog = hasLog;
  return v;
}
template <class F>
inline View with(View v, F change) {
  change(v);
  return v;
}

// The nine scenes of the screens' tests: every screen, with and without
// the game, the details, a log and the last build still ending.
inline std::vector<std::pair<const char*, View>> nineScenes() {
  return {
      {"start, the game found", start(true)},
      {"start, the game not found", start(false)},
      {"start while the last build ends", with(start(true), [](View& v) { v.building = true; })},
      {"work", work(false)},
      {"work with details", work(true)},
      {"done", done()},
      {"failure without a log", fail(false)},
      {"failure with a log", fail(true)},
      {"failure while the last build ends", with(fail(true), [](View& v) { v.building = true; })},
  };
}

}  // namespace recomp::ui::scenes
