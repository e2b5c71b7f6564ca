// SPDX-License-Identifier: MIT
// What the screens' tests share: sample views of each screen as the flow
// makes them, and a fixture that draws a whole frame through a recording
// Actions and reads its pixels.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "kittest.h"
#include "ui/layout.h"
#include "ui/screens.h"

namespace recomp::ui {

using namespace layout;

inline constexpr Color band{0x0b, 0x0e, 0x14, 255};
inline constexpr Color logBox{0x0a, 0x0c, 0x11, 255};

// In each test file's own unnamed namespace, as if written there: a sample
// such as fail() is then found before the layout's namespace of that name.
namespace {

const double scales[] = {1, 1.25, 2};
const std::string kCommit = "8f3b2c1d9e7a6f5041b3c2d1e0f9a8b7c6d5e4f3";
const std::string kRepo = "/home/me/recomp/dravenhold-recomp";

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
  if (details) v.output = copyOutput(lines, 0, lines.size(), {}, kWorkLines, {}, false);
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
  for (int i = 0; i < 16; i++) lines.push_back("out " + std::to_string(i));
  v.output = copyOutput(lines, 0, lines.size(), {}, kFailLines, {}, true);
  v.hasLog = hasLog;
  return v;
}
// The removal's screen in each phase, with sample rows and, while it
// removes, sample progress.
inline View removal(RemovePhase phase) {
  View v = header(Screen::kRemove);
  v.remove.phase = phase;
  v.remove.stays = {"Your game folder is not touched."};
  if (phase == RemovePhase::kRemoving) {
    v.remove.done = 0.5;
    v.remove.progress = "1.6 GB of 3.1 GB";
  }
  if (phase != RemovePhase::kConfirm) return v;
  v.remove.rows = {{"The build folder", kRepo, "2.9 GB"},
                   {"A source folder", "/home/me/recomp/tools", "180.3 MB"},
                   {"Its build logs", "/home/me/recomp/logs", "48.1 KB"},
                   {"A shortcut", "/home/me/Desktop/dravenhold-recomp-dravenhold-recomp.desktop", "4.1 KB"},
                   {"Its kept archives", "/home/me/.cache/tarnwick/archives/qorvane_dravenhold-recomp", "168.0 MB"}};
  v.remove.canRemove = true;
  return v;
}

template <class F>
inline View with(View v, F change) {
  change(v);
  return v;
}

// A button as the table expects it: where, what it does, and whether it
// is the screen's primary one (drawn in the accent).
struct Button {
  Box box;
  std::string call;
  bool primary = false;
};
// A button drawn disabled: no click area, the panel's fill.
struct Off {
  Box box;
};

}  // namespace

// One fixture for the screens' tests in every file.
class Screens : public KitTest {
 protected:
  Recording acts;

  void SetUp() override { pointAt(-100, -100); }  // over nothing
  // A frame of v at scale k, as the window's loop draws it.
  void draw(const View& v, double k = 1) {
    setScale(k);
    img.resize(int(LW * k), int(LH * k));
    a->beginFrame(in);
    drawFrame(*a, img, v, acts);
  }
  Color centre(const Box& b) const { return at(b.x + b.w / 2, b.y + 4); }
  void expectHeader(const View& v) {
    EXPECT_EQ(at(5, 300), bg);
    EXPECT_EQ(at(450, 3), band);
    EXPECT_EQ(at(890, 90), band);
    EXPECT_EQ(at(450, 92), a->accent);
    EXPECT_EQ(at(2, 95), a->accent);
    EXPECT_EQ(at(450, 96.5), bg);
    EXPECT_TRUE(shows(v.title, 36, 20, 28, bold, ink));
    EXPECT_TRUE(shows("Recompiled for your computer, from your own copy of the game", 36, 58, 15, regular, dim));
    EXPECT_TRUE(shows(v.version, 864 - a->width(v.version, 13, mono), 26, 13, mono, dim));
  }
};

}  // namespace recomp::ui
