// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/files.h"
#include "support/codehost.h"
#include "uitest.h"

namespace recomp::app {
namespace {

using Frame = UiTest;

TEST_F(Frame, LayoutScalesTheWindow) {
  struct Case {
    double k;
    int w, h;
  } cases[] = {{1, 900, 580}, {1.25, 1125, 725}, {1.5, 1350, 870}, {1.33, 1197, 771}, {2, 1800, 1160}};
  for (const Case& c : cases) {
    a->input().scale = c.k;
    EXPECT_EQ(a->layout(ui::kLogicalWidth, ui::kLogicalHeight), std::make_pair(c.w, c.h)) << c.k;
    EXPECT_EQ(a->kit().k, c.k);
  }
}

TEST_F(Frame, ButtonsOfTheLastDrawnFrameTakeThePress) {
  // Show details toggles the output box: a harmless real action.
  show(*a, Screen::kWork);
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    showDetails(*a, false);
    pointAt(100, 530);
    a->input().leftTicks = 0;
    tick(k);
    a->input().leftTicks = 1;
    tick(k);
    EXPECT_TRUE(a->flow().details());
    // Held: nothing more.
    a->input().leftTicks = 2;
    tick(k);
    EXPECT_TRUE(a->flow().details());
    a->input().leftTicks = 0;
    tick(k);
    a->input().leftTicks = 1;
    tick(k);
    EXPECT_FALSE(a->flow().details());
  }
}

TEST_F(Frame, APressInTheTickAQueuedClosureChangesTheScreen) {
  show(*a, Screen::kWork);
  pointAt(100, 530);  // "Show details" on the work screen; nothing on the done screen
  tick();
  a->later().post([this] { show(*a, Screen::kDone); });
  a->input().leftTicks = 1;
  tick();
  EXPECT_TRUE(a->flow().details());  // the work screen's button, drawn in the previous frame
  EXPECT_EQ(a->flow().screen(), Screen::kDone);
  // From now on the done screen's buttons are the ones tested.
  a->input().leftTicks = 0;
  tick();
  a->input().leftTicks = 1;
  tick();
  EXPECT_TRUE(a->flow().details());
}

TEST_F(Frame, DisabledButtonsTakeNoPressAndKeepTheArrow) {
  useGame(*a, "");
  pointAt(700, 500);  // the disabled "Build my recomp"
  tick();
  a->input().leftTicks = 1;
  tick();
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_FALSE(a->pointer());
  a->input().leftTicks = 0;
  pointAt(700, 180);  // "Choose folder…", enabled
  tick();
  EXPECT_FALSE(a->pointer());  // Update ran before this frame showed the hover
  tick();
  EXPECT_TRUE(a->pointer());
  pointAt(450, 450);
  tick();
  EXPECT_TRUE(a->pointer());
  tick();
  EXPECT_FALSE(a->pointer());
}

TEST_F(Frame, NoHitsBeforeTheFirstFrame) {
  pointDevice(700, 180);
  a->input().leftTicks = 1;
  EXPECT_TRUE(a->update());
  EXPECT_TRUE(a->kit().hits.empty());
  EXPECT_EQ(a->flow().message(), "") << "no dialog asked for";
}

TEST_F(Frame, LaterQueueRunsInOrderWithoutTheLock) {
  std::vector<int> order;
  for (int i = 0; i < 3; i++) {
    a->later().post([this, &order, i] {
      order.push_back(i);
      // Would deadlock if update held the queue's lock while it runs closures.
      if (i == 1) a->later().post([&order] { order.push_back(9); });
    });
  }
  EXPECT_TRUE(a->update());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(a->update());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 9}));
  EXPECT_EQ(a->ticks(), 2);
}

TEST_F(Frame, TasksQueueWhileTheLoopRuns) {
  std::atomic<bool> stop{false};
  int ran = 0;
  std::thread task([&] {
    for (int i = 0; i < 200; i++) a->later().post([&ran] { ran++; });
    stop = true;
  });
  show(*a, Screen::kWork);
  showDetails(*a, true);
  while (!stop) tick();
  task.join();
  tick();
  EXPECT_EQ(ran, 200);
}

TEST_F(Frame, CloseEndsTheLoopAtOnce) {
  show(*a, Screen::kWork);
  pointAt(100, 530);  // "Show details"
  draw();
  bool ran = false;
  a->later().post([&ran] { ran = true; });
  a->input().leftTicks = 1;
  a->input().closed = true;
  EXPECT_FALSE(a->update());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(a->flow().details()) << "the press is not run";
  EXPECT_EQ(a->ticks(), 1);
}


// --- a build that has not ended yet ---

TEST_F(Stalled, BuildButtonsAreDisabledUntilTheTaskHasEnded) {
  a->flow().build();
  ASSERT_TRUE(a->buildRun().running());
  ASSERT_EQ(a->flow().screen(), Screen::kWork);
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    show(*a, Screen::kFail);
    draw(k);
    EXPECT_EQ(at(668, 522), ui::panel) << "Try again, disabled";
    ASSERT_EQ(a->kit().nextHits.size(), 2u) << "Back and Open the log";
    EXPECT_EQ(a->kit().nextHits[1].r, ui::layout::fail::kOpenLog.area());
    show(*a, Screen::kWork);
  }
  a->flow().cancel();  // the task is still on its way out
  ASSERT_EQ(a->flow().screen(), Screen::kStart);
  pointAt(700, 500);  // over "Build my recomp"
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(k);
    EXPECT_EQ(at(640, 484), ui::panel) << "drawn disabled";
    EXPECT_FALSE(a->kit().hover) << "no hover fill";
    ASSERT_EQ(a->kit().nextHits.size(), 2u) << "the two folder buttons alone";
    EXPECT_EQ(a->kit().nextHits[1].r, ui::layout::start::kChangeRoot.area());
  }
  // A click on it starts nothing, even if the task ends in this very tick.
  a->input().leftTicks = 1;
  tick();
  EXPECT_FALSE(a->pointer()) << "the arrow, not the hand";
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_EQ(a->flow().message(), pipeline::kCancelMessage);
  a->input().leftTicks = 0;

  host.release();
  settle();
  tick();
  EXPECT_EQ(at(640, 484), lighten(a->kit().accent, 24)) << "enabled, under the cursor";
  EXPECT_TRUE(a->pointer());
  a->input().leftTicks = 1;
  tick();
  EXPECT_EQ(a->flow().screen(), Screen::kWork);
  EXPECT_TRUE(a->buildRun().running());
}

// --- the keyboard ---

using ui::Key;

// The ring around a button: 2 logical pixels wide, 2 outside its edge.
struct RingProbe {
  ui::layout::Box b;
  ui::Color under;  // what is there without the ring
};

class Keys : public UiTest {
 protected:
  // Whether the ring around p's button is drawn (or, for shown false, not).
  ::testing::AssertionResult ringAround(const RingProbe& p, bool shown) {
    const auto [x, y, w, h] = p.b;
    struct Point {
      double x, y;
      bool ring;
    } points[] = {{x - 3, y + h / 2, true},     {x + w + 3, y + h / 2, true}, {x + w / 2, y - 3, true},
                  {x + w / 2, y + h + 3, true}, {x - 1, y + h / 2, false},    {x + w / 2, y + h + 1, false},
                  {x - 5, y + h / 2, false},    {x + w / 2, y - 5, false}};
    for (const Point& q : points) {
      const ui::Color want = q.ring && shown ? a->kit().accent : p.under;
      const ui::Color got = at(q.x, q.y);
      if (got != want)
        return ::testing::AssertionFailure() << "at " << q.x << "," << q.y << ": " << got << ", not " << want;
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(Keys, TabMovesTheRingOverTheEnabledButtonsInDrawingOrder) {
  using namespace ui::layout;
  const RingProbe choose{start::kChooseGame, ui::panel}, change{start::kChangeRoot, ui::panel},
      build{start::kBuild, ui::bg};
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    ASSERT_OK(newApp(a));
    useGame(*a, gameFolder());
    tick(k);
    for (const RingProbe& p : {choose, change, build}) EXPECT_TRUE(ringAround(p, false));
    struct Step {
      std::vector<Key> keys;
      const RingProbe* focused;
    } steps[] = {
        {{Key::kTab}, &choose},        {{Key::kTab}, &change},    {{Key::kTab}, &build},
        {{Key::kTab}, &choose},        {{Key::kBackTab}, &build}, {{Key::kBackTab, Key::kBackTab}, &choose},
        {{Key::kTab, Key::kTab}, &build},
    };
    for (const Step& st : steps) {
      a->input().keys = st.keys;
      tick(k);
      EXPECT_TRUE(a->input().keys.empty());
      for (const RingProbe* p : {&choose, &change, &build})
        EXPECT_TRUE(ringAround(*p, p == st.focused)) << "focus on " << st.focused->b.x;
    }
  }
}

TEST_F(Keys, ShiftTabFirstFocusesTheLastButton) {
  useGame(*a, gameFolder());
  tick();
  a->input().keys = {Key::kBackTab};
  tick();
  EXPECT_EQ(a->kit().focus, ui::layout::start::kBuild.area());
  EXPECT_TRUE(a->kit().ring);
}

TEST_F(Keys, EnterAndSpacePressTheFocusedButton) {
  show(*a, Screen::kWork);
  tick();
  // No focus before the first Tab: Enter and Space do nothing.
  a->input().keys = {Key::kEnter, Key::kSpace};
  tick();
  EXPECT_FALSE(a->flow().details());
  EXPECT_TRUE(a->input().keys.empty());
  a->input().keys = {Key::kTab, Key::kEnter};  // "Show details"
  tick();
  EXPECT_TRUE(a->flow().details());
  a->input().keys = {Key::kSpace};
  tick();
  EXPECT_FALSE(a->flow().details());
  // Keys after one that acts wait for the frame the action leads to.
  a->input().keys = {Key::kEnter, Key::kTab, Key::kEnter};
  tick();
  EXPECT_TRUE(a->flow().details());
  EXPECT_EQ(a->input().keys, (std::vector<Key>{Key::kTab, Key::kEnter}));
  tick();  // Tab to Cancel, Enter: cancelled
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_EQ(a->flow().message(), pipeline::kCancelMessage);
}

TEST_F(Keys, EscapePressesCancelOnTheWorkScreenAndBackOnTheFailureScreen) {
  struct Case {
    const char* name;
    Screen screen;
    std::string msg;
  } cases[] = {
      {"start: nothing", Screen::kStart, ""},
      {"work: Cancel", Screen::kWork, pipeline::kCancelMessage},
      {"done: nothing", Screen::kDone, ""},
      {"failure: Back", Screen::kFail, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(*a, c.screen);
    tick();
    a->input().keys = {Key::kEscape};
    tick();
    EXPECT_EQ(a->flow().screen(), c.screen == Screen::kDone ? Screen::kDone : Screen::kStart);
    EXPECT_EQ(a->flow().message(), c.msg);
    EXPECT_FALSE(a->kit().ring) << "Escape shows no ring";
  }
}

TEST_F(Keys, AClickAndKeysInOneTickActOnce) {
  show(*a, Screen::kWork);
  pointAt(100, 530);  // "Show details"
  tick();
  a->input().leftTicks = 1;
  a->input().keys = {Key::kEscape};
  tick();
  EXPECT_TRUE(a->flow().details());
  EXPECT_EQ(a->flow().screen(), Screen::kWork);
  a->input().leftTicks = 2;
  tick();  // Escape, against the frame the click led to
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
}

}  // namespace
}  // namespace recomp::app
