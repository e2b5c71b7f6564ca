// SPDX-License-Identifier: MIT
// The flow's questions, against the fake Effects and then through App:
// closing during a build asks and keeps building until "Stop and close",
// closing with none closes at once; the room on the build folder's disk,
// read when the start screen opens and when the folder changes, and asked
// about before a build it may not hold (a real filesystem that is too
// small, through App).
#include <gtest/gtest.h>

#include "app/questions.h"
#include "base/numbers.h"
#include "flowtest.h"
#include "pipeline/build.h"
#include "support/tmpfs.h"
#include "ui/screens.h"
#include "uitest.h"

namespace recomp::app {
namespace {

using Ask = ui::Ask;
// A gigabyte of 1024 times 1024 times 1024 bytes, the unit the size texts below count in. The cast
// keeps the shift and the sums built on it in 64 bits.
constexpr uint64_t kGB = uint64_t(1) << 30;
constexpr uint64_t kNeed = 3 * kGB;

TEST(Questions, ClosingDuringABuildAsksUntilStopAndClose) {
  Fixture f;
  f.flow.closeWindow();
  EXPECT_TRUE(f.flow.closing()) << "no build: closes at once";
  EXPECT_EQ(f.flow.asking(), Ask::kNone);

  Fixture b;
  b.flow.build();
  // Drops what build() itself called, so that the empty list checked further down speaks only for
  // the questions and their answers.
  b.fx.calls.clear();
  b.flow.closeWindow();
  EXPECT_FALSE(b.flow.closing());
  EXPECT_EQ(b.flow.asking(), Ask::kClose);
  ui::View v = b.flow.view({});
  EXPECT_EQ(v.ask, Ask::kClose);
  EXPECT_EQ(v.question, "A build is running. Stop it and close?");
  EXPECT_EQ(v.screen, Screen::kWork) << "asked over the work screen";
  EXPECT_EQ(b.flow.outside(v).bar, ui::Outside::Bar::kBusy) << "the taskbar's bar goes on";
  // With the question already open, closeWindow() counts as the answer no, so two presses in a row
  // leave the build running. The next call opens the question afresh for answer(false).
  b.flow.closeWindow();
  EXPECT_EQ(b.flow.asking(), Ask::kNone) << "the close button again keeps building";
  b.flow.closeWindow();
  b.flow.answer(false);  // Keep building, and Escape
  EXPECT_EQ(b.flow.asking(), Ask::kNone);
  EXPECT_FALSE(b.flow.closing());
  EXPECT_TRUE(b.flow.building());
  EXPECT_EQ(b.fx.calls, Calls{}) << "the build was never stopped";
  b.flow.closeWindow();
  b.flow.answer(true);  // Stop and close: App abandons the build as it closes
  EXPECT_TRUE(b.flow.closing());
  EXPECT_EQ(b.flow.view({}).ask, Ask::kNone);
}

// The question is about a running build, so any end of that build has to take it away. It must not
// count as a yes: the window stays open until closeWindow() is called again, which then closes
// without asking.
TEST(Questions, ABuildThatEndsWhileAskingAnswersTheQuestion) {
  for (const pipeline::Outcome& o : {Outcome::exited(0), Outcome::exited(1), Outcome::cancelled()}) {
    SCOPED_TRACE(o.text());
    Fixture f;
    f.fx.launchersInBuild = {kLauncher};
    f.flow.build();
    f.flow.closeWindow();
    f.flow.buildEnded(o);
    EXPECT_EQ(f.flow.asking(), Ask::kNone);
    EXPECT_FALSE(f.flow.closing());
    f.flow.closeWindow();
    EXPECT_TRUE(f.flow.closing()) << "nothing runs now";
  }
}

TEST(Questions, TheRoomIsReadWhenTheStartScreenOpensAndTheFolderChanges) {
  Fixture f("/games/dravenhold", {}, kNeed);
  // The division rounds down: a fifth of 1073741824 is 214748364.8 and becomes 214748364, a hair
  // under 0.2 GB. The added byte lifts the sum just over 41.2 GB, so that rounding down shows 41.2
  // and not 41.1.
  f.fx.room = base::Room{41 * kGB + kGB / 5 + 1, "D:"};
  EXPECT_EQ(f.fx.roomReads, std::vector<std::string>{}) << "not before the first frame";
  EXPECT_EQ(f.flow.view({}).room, "") << "not known yet";
  f.flow.readRoom();  // App, once the first frame is on screen
  // view() shows what readRoom() remembered. Five views leave a single entry in roomReads.
  for (int i = 0; i < 5; i++) EXPECT_EQ(f.flow.view({}).room, "41.2 GB free");
  EXPECT_EQ(f.fx.roomReads, std::vector<std::string>{kRoot}) << "not every frame";
  // A new build folder may lie on another disk, so choosing it reads again; choosing the game
  // folder adds no read.
  f.flow.folderChosen(Folder::kRoot, "/mnt/big");
  f.flow.folderChosen(Folder::kGame, "/games/dravenhold");
  f.flow.build();
  EXPECT_EQ(f.flow.view({}).room, "") << "the work screen shows none";
  f.flow.cancel();
  f.flow.buildEnded(Outcome::cancelled());
  f.flow.build();
  f.flow.buildEnded(Outcome::exited(1));
  f.flow.showStart();  // Back
  // One read by readRoom(), one for the folder chosen, one when the cancelled build leads back to
  // the start screen and one for showStart() after the failure.
  EXPECT_EQ(f.fx.roomReads, (std::vector<std::string>{kRoot, "/mnt/big", "/mnt/big", "/mnt/big"}));
}

TEST(Questions, TooLittleRoomAsksBeforeTheBuild) {
  struct Case {
    const char* name;
    // 0 stands for a need that is not given: the free room is still shown, but nothing is asked.
    uint64_t need;
    // Without a value the room could not be told. The start screen then shows no text and the
    // build starts without a question.
    std::optional<base::Room> room;
    std::string shown;
    // Decides three things together: the warning flag in the view, the question, and whether
    // build() starts at once. Room equal to the need is enough, so "just enough" has false here.
    bool asks;
  } cases[] = {
      {"room enough", kNeed, base::Room{41 * kGB + kGB / 5 + 1, "D:"}, "41.2 GB free", false},
      {"just enough", kNeed, base::Room{kNeed, "D:"}, "3.0 GB free", false},
      {"too little", kNeed, base::Room{kGB + kGB / 5 + 1, "D:"}, "Only 1.2 GB free: the build needs about 3.0 GB",
       true},
      {"none said", 0, base::Room{512 << 20, "/home"}, "512 MB free", false},
      {"not known", kNeed, std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f("/games/dravenhold", {}, c.need);
    f.fx.room = c.room;
    f.flow.readRoom();
    const ui::View v = f.flow.view({});
    EXPECT_EQ(v.room, c.shown);
    EXPECT_EQ(v.roomShort, c.asks);
    f.flow.build();
    EXPECT_EQ(f.flow.asking(), c.asks ? Ask::kRoom : Ask::kNone);
    EXPECT_EQ(f.flow.building(), !c.asks);
    if (!c.asks) continue;
    EXPECT_EQ(f.flow.screen(), Screen::kStart);
    EXPECT_EQ(f.flow.view({}).question, "The build needs about 3.0 GB and 1.2 GB is free on D:. Build anyway?");
    // The game folder is checked before the question comes up, and that check is the one effect so
    // far.
    EXPECT_EQ(f.fx.calls, (Calls{"isGame " + kGame})) << "nothing saved, nothing started";
    f.flow.answer(false);  // Back
    EXPECT_EQ(f.flow.asking(), Ask::kNone);
    EXPECT_FALSE(f.flow.building());
    // A no is not remembered: the same room and need bring the question up again.
    f.flow.build();
    EXPECT_EQ(f.flow.asking(), Ask::kRoom) << "asked again";
    f.flow.answer(true);  // Build anyway
    EXPECT_EQ(f.flow.asking(), Ask::kNone);
    EXPECT_TRUE(f.flow.building());
    EXPECT_EQ(f.flow.screen(), Screen::kWork);
    // Try again on the failure screen goes without the question.
    f.flow.buildEnded(Outcome::exited(1));
    f.flow.build();
    EXPECT_TRUE(f.flow.building());
  }
}

// Below 1 GB sizes are whole megabytes, from there on gigabytes with one decimal. One byte under 1
// GB is 1023 MB rounded down, but rounded up it moves to the larger unit as 1.0 GB instead of 1024
// MB. One byte over 3 GB gives 3.1 or 3.0.
TEST(Questions, SizesAsADrivesPropertiesShowThem) {
  struct Case {
    uint64_t bytes;
    bool up;
    const char* text;
  } cases[] = {
      {0, false, "0 MB"},
      {512 << 20, false, "512 MB"},
      {(1024 << 20) - 1, true, "1.0 GB"},
      {(1024 << 20) - 1, false, "1023 MB"},
      {kNeed, true, "3.0 GB"},
      {kNeed + 1, true, "3.1 GB"},
      {kNeed + 1, false, "3.0 GB"},
      {41 * kGB + kGB / 5 + 1, false, "41.2 GB"},
      {uint64_t(4000) * kGB, false, "4000.0 GB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base::localDriveSize(c.bytes, c.up ? base::Rounding::kUp : base::Rounding::kDown), c.text)
        << c.bytes << (c.up ? " up" : "");
}

// --- through App, as the window's loop drives it ---

using ui::layout::Box;
namespace askBox = ui::layout::ask;

// Compares whole lines, so indentation and marks such as [focusable] have to be in the text looked
// for.
bool describes(const ui::Description& d, const std::string& line) {
  const std::vector<std::string> lines = ui::describedLines(d);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// These tests count on a build that goes on running through their ticks until they end it
// themselves.
class Asking : public Stalled {
 protected:
  // A click on b in the next tick, against the frame drawn last.
  bool click(const Box& b) {
    pointAt(b.x + b.w / 2, b.y + b.h / 2);
    a->input().leftTicks = 1;
    // The result is the loop's own: false once the window is to close. The button is let go
    // afterwards, or the next tick would click again.
    const bool go = tick();
    a->input().leftTicks = 0;
    return go;
  }
};

TEST_F(Asking, ClosingDuringABuildKeepsItRunningUntilStopAndClose) {
  a->flow().build();
  ASSERT_TRUE(tick());
  a->input().closeAsked = true;
  EXPECT_TRUE(tick()) << "asked, not closed";
  EXPECT_EQ(a->flow().asking(), Ask::kClose);
  EXPECT_TRUE(describes(a->description(), "alert A build is running. Stop it and close?"));
  // A point near the box's corner, to read the button's fill rather than its label. The accent
  // colour marks the default.
  EXPECT_EQ(at(askBox::kRight.x + 10, askBox::kRight.y + 4), a->kit().accent) << "Keep building, the default";
  EXPECT_TRUE(a->buildRun().running());
  EXPECT_TRUE(a->outside().building) << "held awake while asking";

  a->input().keys.push_back(ui::Key::kEscape);
  EXPECT_TRUE(tick());
  EXPECT_EQ(a->flow().asking(), Ask::kNone) << "Escape keeps building";
  a->input().closeAsked = true;
  EXPECT_TRUE(tick());
  a->input().closeAsked = true;
  EXPECT_TRUE(tick());
  EXPECT_EQ(a->flow().asking(), Ask::kNone) << "and so does the close button again";
  ASSERT_TRUE(tick());
  EXPECT_TRUE(describes(a->description(), "button Cancel [focusable]")) << "the work screen again";
  EXPECT_TRUE(a->buildRun().running());

  a->input().closeAsked = true;
  ASSERT_TRUE(tick());
  EXPECT_FALSE(click(askBox::kLeft)) << "Stop and close ends the loop";
  // True only if the abandoned build's task ended within the five seconds.
  EXPECT_TRUE(a->shutdown(std::chrono::seconds(5))) << "the build abandoned, its task ended";
  EXPECT_EQ(a->tasksRunning(), 0u);
}

TEST_F(Asking, ClosingWithNoBuildEndsAtOnce) {
  ASSERT_TRUE(tick());
  bool ran = false;
  // Work left waiting shows whether the closing tick still gets round to anything else.
  a->later().post([&ran] { ran = true; });
  a->input().closeAsked = true;
  EXPECT_FALSE(tick());
  EXPECT_FALSE(ran) << "nothing else runs";
}

// A real filesystem of a few megabytes under the build folder, and the
// embedded manifest's 3 GB.
TEST_F(Asking, TooLittleRoomIsShownAndAskedAboutBeforeTheBuild) {
#ifdef _WIN32
  GTEST_SKIP() << "no filesystem of the test's own to fill on Windows";
#else
  // 16 MB against a need of 3 GB. Where such a disk cannot be mounted, the test is skipped with
  // the reason.
  Tmpfs disk(16 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  ASSERT_EQ(a->flow().manifest().space, kNeed);
  a->flow().folderChosen(Folder::kRoot, disk.path());
  ASSERT_TRUE(tick());
  EXPECT_TRUE(describes(a->description(), "  text Only 16 MB free: the build needs about 3.0 GB"))
      << ::testing::PrintToString(ui::describedLines(a->description()));
  EXPECT_TRUE(click(ui::layout::start::kBuild));
  EXPECT_EQ(a->flow().asking(), Ask::kRoom);
  EXPECT_FALSE(a->buildRun().running());
  ASSERT_TRUE(tick());
  // The disk is named by its mount point here, where the fake room above says D:.
  EXPECT_TRUE(describes(a->description(),
                        "alert The build needs about 3.0 GB and 16 MB is free on " + disk.path() + ". Build anyway?"));
  // The sides mean different things in the two questions: left is Back here but Stop and close in
  // the other, and right is Build anyway here but Keep building there.
  EXPECT_TRUE(click(askBox::kLeft));  // Back
  EXPECT_EQ(a->flow().asking(), Ask::kNone);
  EXPECT_FALSE(a->buildRun().running());
  // A click is aimed at the frame drawn last, so the start screen has to be drawn again before its
  // button can be hit.
  ASSERT_TRUE(tick());
  EXPECT_TRUE(click(ui::layout::start::kBuild));
  ASSERT_TRUE(tick());
  EXPECT_TRUE(click(askBox::kRight));  // Build anyway
  EXPECT_TRUE(a->buildRun().running());
  EXPECT_EQ(a->flow().screen(), Screen::kWork);
  // The disk is a local and goes when the test body ends, before the fixture does. The build
  // working on it therefore has to be over by then: cancelled, released, and waited for.
  a->flow().cancel();
  host.release();
  settle();
#endif
}

}  // namespace
}  // namespace recomp::app
