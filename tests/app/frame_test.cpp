// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// A press at a device position against one hit, as the next tick sees it.
struct Press {
  double k, x, y;
  bool runs;
};

TEST_F(Frame, ClickIsTestedHalfOpenAfterTruncating) {
  const Press cases[] = {
      {1, 674, 162, true},   {1, 843, 201, true},   {1, 844, 180, false}, {1, 700, 202, false},
      {1, 673, 180, false},  {1, 700, 161, false},  {1, 843.9, 201.9, true},
      {1.25, 843, 203, true},   // 843 / 1.25 = 674.4: logical 674, the first column
      {1.25, 842, 203, false},  // 673.6: 673
      {1.25, 843.99, 203, true},
      {1.25, 1000, 252.4, true}, {1.25, 1000, 252.9, true}, {1.25, 1000, 253, false},  // 202.4: row 202 is outside
      {2, 1348, 324, true},     {2, 1347.9, 324, false}, {2, 1687, 403, true}, {2, 1688, 403, false},
  };
  for (const Press& c : cases) {
    int ran = 0;
    a->kit.nextHits = {{ui::layout::start::kChooseGame.area(), [&] { ran++; }}};
    pointDevice(c.x, c.y);
    a->in.leftTicks = 1;
    a->in.scale = c.k;
    a->layout(ui::kLogicalWidth, ui::kLogicalHeight);
    ASSERT_TRUE(a->update());
    EXPECT_EQ(ran, c.runs ? 1 : 0) << "k " << c.k << " at " << c.x << "," << c.y;
  }
}

TEST_F(Frame, OnePressRunsOneActionTheFirstHitWins) {
  std::vector<int> ran;
  a->kit.nextHits = {{{100, 100, 200, 200}, [&] { ran.push_back(1); }},
                 {{150, 150, 300, 300}, [&] { ran.push_back(2); }},
                 {{150, 150, 300, 300}, [&] { ran.push_back(3); }}};
  pointDevice(160, 160);
  for (int64_t held : {1, 2, 3, 4, 0, 0, 1, 2, 1}) {
    a->in.leftTicks = held;
    ASSERT_TRUE(a->update());
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 1, 1}));
  ran.clear();
  pointDevice(250, 250);
  a->in.leftTicks = 1;
  a->update();
  EXPECT_EQ(ran, std::vector<int>{2});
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
      a->run.out("[" + std::to_string(i) + "/200] line\n", nullptr);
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



}  // namespace
}  // namespace recomp::app
