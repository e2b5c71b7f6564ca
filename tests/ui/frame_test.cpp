#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "uitest.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace {

using Frame = UiTest;

TEST_F(Frame, LayoutScalesTheWindow) {
  struct Case {
    double k;
    int w, h;
  } cases[] = {{1, 900, 580}, {1.25, 1125, 725}, {1.5, 1350, 870}, {1.33, 1197, 771}, {2, 1800, 1160}};
  for (const Case& c : cases) {
    a->in.scale = c.k;
    EXPECT_EQ(a->Layout(LW, LH), std::make_pair(c.w, c.h)) << c.k;
    EXPECT_EQ(a->k, c.k);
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
    a->nextHits = {{{674, 162, 844, 202}, [&] { ran++; }}};
    pointDevice(c.x, c.y);
    a->in.leftTicks = 1;
    a->in.scale = c.k;
    a->Layout(LW, LH);
    ASSERT_TRUE(a->Update());
    EXPECT_EQ(ran, c.runs ? 1 : 0) << "k " << c.k << " at " << c.x << "," << c.y;
  }
}

TEST_F(Frame, OnePressRunsOneActionTheFirstHitWins) {
  std::vector<int> ran;
  a->nextHits = {{{100, 100, 200, 200}, [&] { ran.push_back(1); }},
                 {{150, 150, 300, 300}, [&] { ran.push_back(2); }},
                 {{150, 150, 300, 300}, [&] { ran.push_back(3); }}};
  pointDevice(160, 160);
  for (int64_t held : {1, 2, 3, 4, 0, 0, 1, 2, 1}) {
    a->in.leftTicks = held;
    ASSERT_TRUE(a->Update());
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 1, 1}));
  ran.clear();
  pointDevice(250, 250);
  a->in.leftTicks = 1;
  a->Update();
  EXPECT_EQ(ran, std::vector<int>{2});
}

TEST_F(Frame, ButtonsOfTheLastDrawnFrameTakeThePress) {
  // Show details toggles the output box: a harmless real action.
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->scr = scWork;
  }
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
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->scr = scWork;
  }
  pointAt(100, 530);  // "Show details" on the work screen; nothing on the done screen
  tick();
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->later.push_back([this] {
      std::lock_guard<std::mutex> lock(a->mu);  // closures run without the lock held
      a->scr = scDone;
    });
  }
  a->in.leftTicks = 1;
  tick();
  EXPECT_TRUE(a->details);  // the work screen's button, drawn in the previous frame
  EXPECT_EQ(a->scr, scDone);
  // From now on the done screen's buttons are the ones tested.
  a->in.leftTicks = 0;
  tick();
  a->in.leftTicks = 1;
  tick();
  EXPECT_TRUE(a->details);
}

TEST_F(Frame, DisabledButtonsTakeNoPressAndKeepTheArrow) {
  a->st.Game.clear();
  pointAt(700, 500);  // the disabled "Build my recomp"
  tick();
  a->in.leftTicks = 1;
  tick();
  EXPECT_EQ(a->scr, scStart);
  EXPECT_FALSE(a->pointer);
  a->in.leftTicks = 0;
  pointAt(700, 180);  // "Choose folder…", enabled
  tick();
  EXPECT_FALSE(a->pointer);  // Update ran before this frame showed the hover
  tick();
  EXPECT_TRUE(a->pointer);
  pointAt(450, 450);
  tick();
  EXPECT_TRUE(a->pointer);
  tick();
  EXPECT_FALSE(a->pointer);
}

TEST_F(Frame, NoHitsBeforeTheFirstFrame) {
  pointDevice(700, 180);
  a->in.leftTicks = 1;
  EXPECT_TRUE(a->Update());
  EXPECT_TRUE(a->hits.empty());
}

TEST_F(Frame, LaterQueueRunsInOrderWithoutTheLock) {
  std::vector<int> order;
  {
    std::lock_guard<std::mutex> lock(a->mu);
    for (int i = 0; i < 3; i++) {
      a->later.push_back([this, &order, i] {
        std::lock_guard<std::mutex> lock(a->mu);  // would deadlock if Update held it
        order.push_back(i);
        if (i == 1) a->later.push_back([&order] { order.push_back(9); });
      });
    }
  }
  EXPECT_TRUE(a->Update());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(a->Update());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 9}));
  EXPECT_EQ(a->frame, 2);
}

TEST_F(Frame, TasksQueueWhileTheLoopRuns) {
  std::atomic<bool> stop{false};
  int ran = 0;
  std::thread task([&] {
    for (int i = 0; i < 200; i++) {
      std::lock_guard<std::mutex> lock(a->mu);
      a->later.push_back([&ran] { ran++; });
      a->lines.push_back("line");
      a->step = i;
    }
    stop = true;
  });
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->scr = scWork;
    a->details = true;
  }
  while (!stop) tick();
  task.join();
  tick();
  EXPECT_EQ(ran, 200);
}

TEST_F(Frame, CloseEndsTheLoopAtOnce) {
  bool ran = false;
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->later.push_back([&ran] { ran = true; });
  }
  int clicked = 0;
  a->nextHits = {{{0, 0, 900, 580}, [&] { clicked++; }}};
  a->in.leftTicks = 1;
  a->in.closed = true;
  EXPECT_FALSE(a->Update());
  EXPECT_FALSE(ran);
  EXPECT_EQ(clicked, 0);
  EXPECT_EQ(a->frame, 1);

  a->in.closed = false;
  a->quitting = true;
  EXPECT_FALSE(a->Update());
  EXPECT_FALSE(ran);
}

#ifndef _WIN32
TEST_F(Frame, CloseKillsARunningSetup) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t child = 0;
  char sh[] = "/bin/sh", c[] = "-c", cmd[] = "sleep 60 & wait";
  char* argv[] = {sh, c, cmd, nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, &attr, argv, environ), 0);
  posix_spawnattr_destroy(&attr);
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->pid = child;
  }
  a->in.closed = true;
  EXPECT_FALSE(a->Update());
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGKILL);
}
#endif

}  // namespace
