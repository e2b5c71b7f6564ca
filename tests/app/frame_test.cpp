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
    a->in.scale = c.k;
    EXPECT_EQ(a->layout(ui::kLogicalWidth, ui::kLogicalHeight), std::make_pair(c.w, c.h)) << c.k;
    EXPECT_EQ(a->kit.k, c.k);
  }
}

TEST_F(Frame, ButtonsOfTheLastDrawnFrameTakeThePress) {
  // Show details toggles the output box: a harmless real action.
  a->screen = Screen::kWork;
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    a->details = false;
    pointAt(100, 530);
    a->in.leftTicks = 0;
    tick(k);
    a->in.leftTicks = 1;
    tick(k);
    EXPECT_TRUE(a->details);
    // Held: nothing more.
    a->in.leftTicks = 2;
    tick(k);
    EXPECT_TRUE(a->details);
    a->in.leftTicks = 0;
    tick(k);
    a->in.leftTicks = 1;
    tick(k);
    EXPECT_FALSE(a->details);
  }
}

TEST_F(Frame, APressInTheTickAQueuedClosureChangesTheScreen) {
  a->screen = Screen::kWork;
  pointAt(100, 530);  // "Show details" on the work screen; nothing on the done screen
  tick();
  a->later.post([this] { a->screen = Screen::kDone; });
  a->in.leftTicks = 1;
  tick();
  EXPECT_TRUE(a->details);  // the work screen's button, drawn in the previous frame
  EXPECT_EQ(a->screen, Screen::kDone);
  // From now on the done screen's buttons are the ones tested.
  a->in.leftTicks = 0;
  tick();
  a->in.leftTicks = 1;
  tick();
  EXPECT_TRUE(a->details);
}

TEST_F(Frame, DisabledButtonsTakeNoPressAndKeepTheArrow) {
  a->st.game.clear();
  pointAt(700, 500);  // the disabled "Build my recomp"
  tick();
  a->in.leftTicks = 1;
  tick();
  EXPECT_EQ(a->screen, Screen::kStart);
  EXPECT_FALSE(a->pointer());
  a->in.leftTicks = 0;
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
  a->in.leftTicks = 1;
  EXPECT_TRUE(a->update());
  EXPECT_TRUE(a->kit.hits.empty());
}

TEST_F(Frame, LaterQueueRunsInOrderWithoutTheLock) {
  std::vector<int> order;
  for (int i = 0; i < 3; i++) {
    a->later.post([this, &order, i] {
      order.push_back(i);
      // Would deadlock if update held the queue's lock while it runs closures.
      if (i == 1) a->later.post([&order] { order.push_back(9); });
    });
  }
  EXPECT_TRUE(a->update());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(a->update());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 9}));
  EXPECT_EQ(a->frame, 2);
}

TEST_F(Frame, TasksQueueWhileTheLoopRuns) {
  std::atomic<bool> stop{false};
  int ran = 0;
  std::thread task([&] {
    for (int i = 0; i < 200; i++) {
      a->later.post([&ran] { ran++; });
      a->run.writeOutput("[" + std::to_string(i) + "/200] line\n", nullptr);
    }
    stop = true;
  });
  a->screen = Screen::kWork;
  a->details = true;
  while (!stop) tick();
  task.join();
  tick();
  EXPECT_EQ(ran, 200);
}

TEST_F(Frame, CloseEndsTheLoopAtOnce) {
  bool ran = false;
  a->later.post([&ran] { ran = true; });
  int clicked = 0;
  a->kit.nextHits = {{{0, 0, 900, 580}, [&] { clicked++; }}};
  a->in.leftTicks = 1;
  a->in.closed = true;
  EXPECT_FALSE(a->update());
  EXPECT_FALSE(ran);
  EXPECT_EQ(clicked, 0);
  EXPECT_EQ(a->frame, 1);

  a->in.closed = false;
  a->shots.quitting = true;
  EXPECT_FALSE(a->update());
  EXPECT_FALSE(ran);
}


// --- a build that has not ended yet ---

// A code host whose archives stall until released: the build's task stays
// in its first download.
class Stalled : public UiTest {
 protected:
  fake::CodeHost host;
  ScopedEnv hostEnv{{"TARNWICK_ARCHIVE_URL", host.url()}};

  void SetUp() override {
    UiTest::SetUp();
    fake::Reply stall(200, "not a zip");
    stall.stall = true;
    host.on("/qorvane/dravenhold-recomp/archive/" + kCommit + ".zip", stall);
    host.on("/qorvane/ferrotool/archive/" + a->m.sources[0].ref + ".zip", stall);
    a->st.game = gameFolder();
  }
  void TearDown() override {
    host.release();
    a.reset();  // ends the build's task while the host still answers
  }
  // Ticks until the build's outcome has been handed over.
  void settle() {
    for (int i = 0; i < 1000 && a->run.running(); i++) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(a->run.running()) << "the build's task did not end";
  }
};

TEST_F(Stalled, BuildButtonsAreDisabledUntilTheTaskHasEnded) {
  a->build();
  ASSERT_TRUE(a->run.running());
  ASSERT_EQ(a->screen, Screen::kWork);
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    a->screen = Screen::kFail;
    draw(k);
    EXPECT_EQ(at(668, 522), ui::panel) << "Try again, disabled";
    ASSERT_EQ(a->kit.nextHits.size(), 2u) << "Back and Open the log";
    EXPECT_EQ(a->kit.nextHits[1].r, ui::layout::fail::kOpenLog.area());
    a->screen = Screen::kWork;
  }
  a->cancel();  // the task is still on its way out
  ASSERT_EQ(a->screen, Screen::kStart);
  pointAt(700, 500);  // over "Build my recomp"
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(k);
    EXPECT_EQ(at(640, 484), ui::panel) << "drawn disabled";
    EXPECT_FALSE(a->kit.hover) << "no hover fill";
    ASSERT_EQ(a->kit.nextHits.size(), 2u) << "the two folder buttons alone";
    EXPECT_EQ(a->kit.nextHits[1].r, ui::layout::start::kChangeRoot.area());
  }
  // A click on it starts nothing, even if the task ends in this very tick.
  a->in.leftTicks = 1;
  tick();
  EXPECT_FALSE(a->pointer()) << "the arrow, not the hand";
  EXPECT_EQ(a->screen, Screen::kStart);
  EXPECT_EQ(a->msg, pipeline::kCancelMessage);
  a->in.leftTicks = 0;

  host.release();
  settle();
  tick();
  EXPECT_EQ(at(640, 484), lighten(a->kit.accent, 24)) << "enabled, under the cursor";
  EXPECT_TRUE(a->pointer());
  a->in.leftTicks = 1;
  tick();
  EXPECT_EQ(a->screen, Screen::kWork);
  EXPECT_TRUE(a->run.running());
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
      const ui::Color want = q.ring && shown ? a->kit.accent : p.under;
      const ui::Color got = at(q.x, q.y);
      if (got != want)
        return ::testing::AssertionFailure() << "at " << q.x << "," << q.y << ": " << got << ", not " << want;
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(Keys, TabMovesTheRingOverTheEnabledButtonsInDrawingOrder) {
  using namespace ui::layout;
  a->st.game = gameFolder();
  const RingProbe choose{start::kChooseGame, ui::panel}, change{start::kChangeRoot, ui::panel},
      build{start::kBuild, ui::bg};
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    ASSERT_OK(newApp(a));
    a->st.game = gameFolder();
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
      a->in.keys = st.keys;
      tick(k);
      EXPECT_TRUE(a->in.keys.empty());
      for (const RingProbe* p : {&choose, &change, &build})
        EXPECT_TRUE(ringAround(*p, p == st.focused)) << "focus on " << st.focused->b.x;
    }
  }
}

TEST_F(Keys, ShiftTabFirstFocusesTheLastButton) {
  a->st.game = gameFolder();
  tick();
  a->in.keys = {Key::kBackTab};
  tick();
  EXPECT_EQ(a->kit.focus, ui::layout::start::kBuild.area());
  EXPECT_TRUE(a->kit.ring);
}

TEST_F(Keys, EnterAndSpacePressTheFocusedButton) {
  a->screen = Screen::kWork;
  tick();
  // No focus before the first Tab: Enter and Space do nothing.
  a->in.keys = {Key::kEnter, Key::kSpace};
  tick();
  EXPECT_FALSE(a->details);
  EXPECT_TRUE(a->in.keys.empty());
  a->in.keys = {Key::kTab, Key::kEnter};  // "Show details"
  tick();
  EXPECT_TRUE(a->details);
  a->in.keys = {Key::kSpace};
  tick();
  EXPECT_FALSE(a->details);
  // Keys after one that acts wait for the frame the action leads to.
  a->in.keys = {Key::kEnter, Key::kTab, Key::kEnter};
  tick();
  EXPECT_TRUE(a->details);
  EXPECT_EQ(a->in.keys, (std::vector<Key>{Key::kTab, Key::kEnter}));
  tick();  // Tab to Cancel, Enter: cancelled
  EXPECT_EQ(a->screen, Screen::kStart);
  EXPECT_EQ(a->msg, pipeline::kCancelMessage);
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
    a->screen = c.screen;
    a->msg.clear();
    tick();
    a->in.keys = {Key::kEscape};
    tick();
    EXPECT_EQ(a->screen, c.screen == Screen::kDone ? Screen::kDone : Screen::kStart);
    EXPECT_EQ(a->msg, c.msg);
    EXPECT_FALSE(a->kit.ring) << "Escape shows no ring";
  }
}

TEST_F(Keys, AClickAndKeysInOneTickActOnce) {
  a->screen = Screen::kWork;
  pointAt(100, 530);  // "Show details"
  tick();
  a->in.leftTicks = 1;
  a->in.keys = {Key::kEscape};
  tick();
  EXPECT_TRUE(a->details);
  EXPECT_EQ(a->screen, Screen::kWork);
  a->in.leftTicks = 2;
  tick();  // Escape, against the frame the click led to
  EXPECT_EQ(a->screen, Screen::kStart);
}

// --- drawing only what changed ---

class Redraw : public UiTest {
 protected:
  // A tick as the shell runs it; whether it drew.
  bool drawn() {
    setScale(a->in.scale);
    auto [w, h] = a->layout(ui::kLogicalWidth, ui::kLogicalHeight);
    EXPECT_TRUE(a->update());
    if (img.w != w || img.h != h) img.resize(w, h);
    return a->draw(img);
  }
};

TEST_F(Redraw, AFrameIsDrawnOnlyWhenSomethingItShowsChanged) {
  a->st.game = gameFolder();
  ASSERT_TRUE(drawn());
  // Nothing changed: dst is left as it is.
  img.px[0] = 0xff123456;
  EXPECT_FALSE(drawn());
  EXPECT_EQ(img.px[0], 0xff123456u);
  struct Case {
    const char* name;
    std::function<void()> change;
    bool draws;
  } cases[] = {
      {"a tick alone", [] {}, false},
      {"the message", [&] { a->msg = "hello"; }, true},
      {"the cursor, over nothing", [&] { pointAt(300, 450); }, false},
      {"the cursor, onto a button", [&] { pointAt(700, 170); }, true},
      {"the cursor, within it", [&] { pointAt(720, 180); }, false},
      {"the cursor, off it", [&] { pointAt(300, 450); }, true},
      {"the game, gone from disk", [&] { ASSERT_OK(base::removeFile(tmp.path() + "/game/System/Dravenhold.exe")); },
       true},
      {"the scale", [&] { a->in.scale = 1.25; }, true},
      {"Tab", [&] { a->in.keys = {Key::kTab}; }, true},
      {"the screen", [&] { a->screen = Screen::kDone; }, true},
      {"the release check's answer", [&] { a->release.set({"v9.0.0", "https://example.invalid"}); }, true},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(drawn(), c.draws) << c.name;
    EXPECT_FALSE(drawn()) << c.name << ", drawn again";
  }
  a->forgetFrame();
  EXPECT_TRUE(drawn()) << "forgotten";
}

TEST_F(Redraw, TheWorkScreenMovesEveryTick) {
  a->screen = Screen::kWork;
  for (int i = 0; i < 5; i++) EXPECT_TRUE(drawn()) << "tick " << i;
}

TEST_F(Redraw, EqualViewsDrawEqualPixels) {
  a->st.game = gameFolder();
  ASSERT_TRUE(drawn());
  const ui::Image first = img;
  std::unique_ptr<App> b;
  ASSERT_OK(newApp(b));
  b->st.game = a->st.game;
  ASSERT_EQ(b->view(), a->view());
  ui::Image other;
  other.resize(img.w, img.h);
  ASSERT_TRUE(b->draw(other));
  EXPECT_EQ(other.px, first.px);
}

}  // namespace
}  // namespace recomp::app
