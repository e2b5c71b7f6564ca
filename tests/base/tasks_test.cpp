// SPDX-License-Identifier: MIT
#include "base/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/later.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace std::chrono_literals;

TEST(TaskSet, JoinsEveryTaskWhenItGoes) {
  // Declared outside the inner scope, so it outlives the tasks that count in it and can be read
  // after the set is gone.
  std::atomic<int> ended{0};
  {
    // Nothing waits explicitly here: the set's destructor has to. The sleep makes it likely that
    // tasks are still running when the scope closes.
    TaskSet tasks;
    for (int i = 0; i < 8; i++) {
      ASSERT_OK(tasks.spawn([&ended](std::stop_token) {
        std::this_thread::sleep_for(20ms);
        ended++;
      }));
    }
  }
  EXPECT_EQ(ended, 8);
}

TEST(TaskSet, StopAndWaitAsksEachTaskToStop) {
  TaskSet tasks;
  std::atomic<bool> sawStop{false};
  ASSERT_OK(tasks.spawn([&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    sawStop = true;
  }));
  // Certain to be 1, since the task loops until a stop is requested.
  EXPECT_EQ(tasks.running(), 1u);
  EXPECT_TRUE(tasks.stopAndWait(10s));
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(tasks.running(), 0u);
}

TEST(TaskSet, StopAndWaitGivesUpAfterItsBound) {
  // Declared before the set, so it is destroyed after it: the task still polls this flag while the
  // set's destructor joins. It must become true before the test ends, or that join would never
  // return.
  std::atomic<bool> release{false};
  TaskSet tasks;
  ASSERT_OK(tasks.spawn([&](std::stop_token) {
    while (!release) std::this_thread::sleep_for(1ms);  // deaf to the stop
  }));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(tasks.stopAndWait(100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
  EXPECT_EQ(tasks.running(), 1u);
  release = true;  // the set's end joins it
}

TEST(TaskSet, EndedTasksAreJoinedAsNewOnesStart) {
  TaskSet tasks;
  for (int i = 0; i < 50; i++) ASSERT_OK(tasks.spawn([](std::stop_token) {}));
  EXPECT_TRUE(tasks.stopAndWait(10s));
  EXPECT_EQ(tasks.running(), 0u);
}

TEST(LaterQueue, TakesEverythingInOrder) {
  LaterQueue q;
  std::vector<int> ran;
  // Captures i by value, so each closure keeps its own number.
  for (int i = 0; i < 3; i++) q.post([&ran, i] { ran.push_back(i); });
  for (auto& fn : q.takeAll()) fn();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(q.takeAll().empty());
}

}  // namespace
