// SPDX-License-Identifier: MIT
// The views the flow makes from a snapshot of the build's progress: each
// screen's, and the output box's copy as it scrolls.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "flowtest.h"

namespace recomp::app {
namespace {

TEST(Flow, ViewOfEachScreen) {
  const auto t0 = pipeline::Clock::now();
  pipeline::Progress p;
  p.step = 4;
  p.steps = 11;
  p.stepText = "Vostrel";
  p.toolStep = 156, p.toolSteps = 683, p.toolText = "a.o", p.stepDone = 0.25;
  p.start = t0 - std::chrono::seconds(754);
  p.lines = {"a", "", "b", "c  ", ""};
  p.reason = "Missing tools";
  auto snapshot = [&](const Flow& flow) {
    Snapshot s;
    s.frame = 7;
    s.now = t0;
    s.newTag = "v9.9.9";
    s.hasLog = true;
    if (flow.showsProgress()) flow.copyProgress(p, s);
    return s;
  };

  Fixture f;
  ui::View v = f.flow.view(snapshot(f.flow));
  EXPECT_EQ(v.screen, Screen::kStart);
  EXPECT_EQ(v.title, "Dravenhold");
  EXPECT_EQ(v.version, game::kVersion);
  EXPECT_EQ(v.newTag, "v9.9.9");
  EXPECT_TRUE(v.gameValid);
  EXPECT_EQ(v.found, "Found in your Steam library");
  EXPECT_EQ(v.gameFolder, kGame);
  EXPECT_EQ(v.gameName, "Dravenhold");
  EXPECT_EQ(v.filesText, "System/Dravenhold.exe");
  EXPECT_EQ(v.buildFolder, kRepo);
  EXPECT_EQ(v.note, "A note.");
  EXPECT_FALSE(v.building);
  EXPECT_EQ(v.frame, 0);  // only the work screen moves with the ticks

  f.flow.build();
  EXPECT_FALSE(f.flow.view(snapshot(f.flow)).details);
  f.flow.toggleDetails();
  v = f.flow.view(snapshot(f.flow));
  EXPECT_EQ(v.screen, Screen::kWork);
  EXPECT_EQ(v.frame, 7);
  EXPECT_EQ(v.step, 4);
  EXPECT_EQ(v.steps, 11);
  EXPECT_EQ(v.stepText, "Vostrel");
  EXPECT_TRUE(v.toolStep == 156 && v.toolSteps == 683 && v.toolText == "a.o" && v.stepDone == 0.25);
  EXPECT_EQ(v.elapsed, "12m34s");
  EXPECT_TRUE(v.details);
  EXPECT_EQ(v.output.lines, (std::vector<std::string>{"a", "", "b", "c  ", ""}));
  EXPECT_TRUE(v.output.atEnd);
  EXPECT_EQ(v.reason, "");
  f.flow.toggleDetails();
  EXPECT_EQ(f.flow.view(snapshot(f.flow)).output, ui::OutputView()) << "no output box, no lines";

  f.flow.buildEnded(Outcome::exited(3));
  v = f.flow.view(snapshot(f.flow));
  EXPECT_EQ(v.screen, Screen::kFail);
  EXPECT_EQ(v.reason, "Missing tools");
  // Up to the last line with text, without trailing spaces.
  EXPECT_EQ(v.output.lines, (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(v.output.end, 4);
  EXPECT_TRUE(v.hasLog);
  EXPECT_FALSE(v.building);
  EXPECT_EQ(v.stepText, "");

  f.fx.launchersInBuild = {kLauncher};
  f.flow.build();
  f.flow.buildEnded(Outcome::exited(0));
  v = f.flow.view(snapshot(f.flow));
  EXPECT_EQ(v.screen, Screen::kDone);
  EXPECT_EQ(v.buildFolder, kRepo);
  EXPECT_EQ(v.launchers, std::vector<std::string>{kLauncher});
  EXPECT_EQ(v.rebuild, "Rebuild");
  EXPECT_EQ(v.newTag, "v9.9.9");
}

TEST(Flow, TheBuildButtonsWaitForTheLastBuildsOutcome) {
  Fixture f;
  f.flow.build();
  f.flow.cancel();
  EXPECT_TRUE(f.flow.view({}).building) << "start screen";
  f.flow.buildEnded(Outcome::cancelled());
  EXPECT_FALSE(f.flow.view({}).building);
}

TEST(Flow, StagingAScene) {
  Fixture f;
  f.flow.folderChosen(Folder::kGame, "/elsewhere");
  f.fx.calls.clear();
  f.flow.stage({Screen::kWork, "", "", true, {kLauncher}});
  EXPECT_EQ(f.flow.screen(), Screen::kWork);
  EXPECT_EQ(f.flow.message(), "");
  EXPECT_TRUE(f.flow.details());
  EXPECT_EQ(f.flow.launchers(), std::vector<std::string>{kLauncher});
  EXPECT_FALSE(f.flow.gameValid());
  EXPECT_EQ(f.fx.calls, Calls{"isGame "});
  f.flow.stage({Screen::kStart, kGame, "Found in your Steam library", false, {}});
  EXPECT_TRUE(f.flow.gameValid());
  EXPECT_EQ(f.flow.found(), "Found in your Steam library");
}

// The output of a long build: 5000 lines kept after 1000 dropped, an error
// line among them. A frame copies only the box's lines, from where the box
// stands; the box follows the end until it is scrolled, stays where it was
// put as lines come and go under it, and a build's start and its failure
// put it back at the end.
TEST(Flow, TheOutputBoxCopiesWhereItStands) {
  pipeline::Progress p;
  p.lines.clear();
  for (int i = 0; i < 5000; i++) p.lines.push_back("line " + std::to_string(1000 + i));
  p.dropped = 1000;
  p.errorLines = {1234, 4000};
  auto copied = [&](const Flow& flow) {
    Snapshot s;
    flow.copyProgress(p, s);
    return flow.view(std::move(s)).output;
  };
  Fixture f;
  f.flow.build();
  f.flow.toggleDetails();
  ui::OutputView v = copied(f.flow);
  EXPECT_EQ(v.lines.size(), ui::kWorkLines);
  EXPECT_EQ(v.first, 6000 - int64_t(ui::kWorkLines));
  EXPECT_EQ(v.begin, 1000);
  EXPECT_EQ(v.end, 6000);
  EXPECT_TRUE(v.atEnd);

  f.flow.scrollOutput(2000);
  EXPECT_EQ(f.flow.outputTop(), 2000);
  v = copied(f.flow);
  EXPECT_FALSE(v.atEnd);
  EXPECT_EQ(v.first, 2000);
  EXPECT_EQ(v.lines.front(), "line 2000");
  EXPECT_EQ(v.lines.size(), ui::kWorkLines);
  p.lines.pop_front();  // a line dropped, a newer one come: the box stays
  p.lines.push_back("line 6000");
  p.dropped++;
  EXPECT_EQ(copied(f.flow).lines.front(), "line 2000");
  f.flow.scrollOutput(500);  // dropped meanwhile: the first kept
  EXPECT_EQ(copied(f.flow).lines.front(), "line 1001");

  // The failure screen: at the end again, with the first error line, and
  // the same copy as it scrolls.
  p.lines.push_back("");
  f.flow.buildEnded(Outcome::exited(2));
  EXPECT_EQ(f.flow.outputTop(), std::nullopt);
  v = copied(f.flow);
  EXPECT_EQ(v.lines.size(), ui::kFailLines);
  EXPECT_EQ(v.lines.back(), "line 6000") << "the blank line under construction is left out";
  EXPECT_EQ(v.end, 6001);
  EXPECT_EQ(v.firstError, 1234);
  f.flow.scrollOutput(1234);
  EXPECT_EQ(copied(f.flow).lines.front(), "line 1234");
  f.flow.build();
  EXPECT_EQ(f.flow.outputTop(), std::nullopt);
}

// The setup's last words, left without a line feed, are looked at for an
// error as well: a failure often ends that way.
TEST(Flow, AnErrorInTheUnfinishedLineCounts) {
  pipeline::Progress p;
  pipeline::fold(p, "configure\nmake: *** [all] Error 2");
  ASSERT_FALSE(pipeline::firstError(p));
  Fixture f;
  failed(f);
  Snapshot s;
  f.flow.copyProgress(p, s);
  EXPECT_EQ(s.output.firstError, 1);
  pipeline::fold(p, "\nFAILED: x.o\n");
  s = Snapshot();
  f.flow.copyProgress(p, s);
  EXPECT_EQ(s.output.firstError, 1) << "once finished, the same line";
}

}  // namespace
}  // namespace recomp::app
