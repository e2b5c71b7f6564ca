// SPDX-License-Identifier: MIT
// The order of kills and releases, with kills held open by the test: a
// kill runs with the gate's lock free, a second caller waits for it, and
// nothing is released under it.
#include "term/killgate.h"

#include "base/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using recomp::term::KillGate;

using recomp::base::CondVar;
using recomp::base::Mutex;
using recomp::base::MutexLock;

// A one-shot signal. std::latch waits through libstdc++'s atomic-wait pool,
// which without futexes (mingw-w64) can miss a wake-up and hang the test.
class Signal {
 public:
  void set() EXCLUDES(mu_) {
    MutexLock l(mu_);
    set_ = true;
    cv_.notifyAll();
  }
  void wait() EXCLUDES(mu_) {
    MutexLock l(mu_);
    while (!set_) cv_.wait(mu_);
  }

 private:
  Mutex mu_;
  CondVar cv_;
  bool set_ GUARDED_BY(mu_) = false;
};

// A kill that stays under way until the test lets it end.
struct HeldKill {
  Signal entered, go;
  std::atomic<bool> ended{false};
  std::thread thread;

  explicit HeldKill(KillGate& gate)
      : thread([this, &gate] {
          gate.kill([this](bool) {
            entered.set();
            go.wait();
            ended = true;
          });
        }) {
    entered.wait();
  }
  void finish() {
    go.set();
    thread.join();
  }
};

// Until n callers wait for the kill under way. The gate's lock is taken
// here while that kill runs: were it held across the kill, this would never
// return.
void untilWaiting(const KillGate& gate, int n) {
  while (gate.waiting() != n) std::this_thread::yield();
}

TEST(KillGate, ASecondKillWaitsForTheOneUnderWayAndKillsNothingMore) {
  KillGate gate;
  HeldKill first(gate);
  std::atomic<bool> secondRan{false}, firstEndedBefore{false};
  std::thread second([&] {
    gate.kill([&](bool) { secondRan = true; });
    firstEndedBefore = first.ended.load();
  });
  untilWaiting(gate, 1);
  EXPECT_FALSE(first.ended);
  first.finish();
  second.join();
  EXPECT_TRUE(firstEndedBefore) << "the second call returned while the first kill ran";
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(gate.waiting(), 0);
}

TEST(KillGate, NothingIsReleasedWhileAKillRuns) {
  struct Case {
    const char* name;
    void (KillGate::*release)();
  } cases[] = {{"releaseId", &KillGate::releaseId}, {"release", &KillGate::release}};
  for (const Case& c : cases) {
    KillGate gate;
    HeldKill kill(gate);
    std::atomic<bool> killEndedBefore{false};
    std::thread releaser([&] {
      (gate.*c.release)();
      killEndedBefore = kill.ended.load();
    });
    untilWaiting(gate, 1);
    kill.finish();
    releaser.join();
    EXPECT_TRUE(killEndedBefore) << c.name << " returned while the kill ran";
  }
}

TEST(KillGate, KillsAfterAReleaseLoseTheIdThenEverything) {
  KillGate gate;
  std::vector<bool> ids;
  auto kill = [&] { gate.kill([&](bool idHeld) { ids.push_back(idHeld); }); };
  kill();
  gate.releaseId();
  kill();
  gate.release();
  kill();
  EXPECT_EQ(ids, (std::vector<bool>{true, false})) << "after release no kill runs";
}

TEST(KillGate, ManyKillsAtOnceRunOneAtATime) {
  KillGate gate;
  std::atomic<int> inside{0}, overlaps{0}, ran{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&] {
      for (int k = 0; k < 200; k++)
        gate.kill([&](bool) {
          if (++inside > 1) overlaps++;
          ran++;
          std::this_thread::yield();
          inside--;
        });
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_GE(ran, 1);
  gate.release();
}

}  // namespace
