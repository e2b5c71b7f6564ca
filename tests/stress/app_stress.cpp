// SPDX-License-Identifier: MIT
// Faults on purpose: whole builds against a local code host, cancelled or
// closed at random moments (while downloading, extracting, starting the
// setup, or while it runs and writes). After each, no process of the setup
// may be left and the build must have ended within a bound; a run that
// hangs stops the whole program with a message.
//   STRESS_COUNT   builds per test (default 5; scripts/stress.sh runs 100)
//   STRESS_SEED    the random moments (default: from the clock, printed)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "app/app.h"
#include "game/buildinfo.h"
#include "pipeline/build.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace recomp::app {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "sources": [{"repo": "test/tools", "ref": "t1", "dir": "tools"}],
  "setup": {"linux": ["sh", "setup.sh"], "default": ["false"]},
  "play": "Skarncliff*(recomp).*"
})";

// Every process the setup starts runs through a link to sleep whose name
// holds the marker, so a survivor shows in /proc whatever its parent was.
// The setup writes steadily, keeps a child that sleeps long, and one that
// starts children of its own.
std::string setupScript(const std::string& marker) {
  return "ln -sf \"$(command -v sleep)\" ./" + marker + "\n"
         "echo '[1/3] Preparing'\n"
         "./" + marker + " 60 &\n"
         "sh -c './" + marker + " 60 & ./" + marker + " 60; :' &\n"
         "i=0\n"
         "while [ $i -lt 2000 ]; do echo \"[2/3] Working $i\"; i=$((i+1)); ./" + marker + " 0.005; done\n"
         "wait\n";
}

// Processes whose command line holds mark, zombies (which have none) aside.
std::vector<int> holding(const std::string& mark) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (slurp(e.path().string() + "/cmdline").find(mark) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

int count() {
  const char* c = std::getenv("STRESS_COUNT");
  return c && *c ? std::atoi(c) : 5;
}

unsigned seed() {
  const char* s = std::getenv("STRESS_SEED");
  unsigned v = s && *s ? unsigned(std::strtoul(s, nullptr, 10)) : unsigned(Steady::now().time_since_epoch().count());
  std::printf("STRESS_SEED=%u\n", v);
  return v;
}

// Stops the program when one run takes longer than its bound: a hang must
// fail the test, not stall it until ctest's own limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound) {
    thread_ = std::jthread([this, bound](std::stop_token stop) {
      int64_t seen = -1;
      auto since = Steady::now();
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(50ms);
        int64_t now = run_.load();
        if (now != seen) seen = now, since = Steady::now();
        if (now >= 0 && Steady::now() - since > bound) {
          std::fprintf(stderr, "stress: run %lld did not end within %lld s: %s\n", (long long)now,
                       (long long)bound.count(), what_.load());
          std::fflush(stderr);
          std::_Exit(3);
        }
      }
    });
  }
  void begin(int64_t run, const char* what) { what_ = what, run_ = run; }
  void end() { run_ = -1; }

 private:
  std::atomic<int64_t> run_{-1};
  std::atomic<const char*> what_{""};
  std::jthread thread_;
};

// A random moment: a third within the download and extraction, a third
// around the setup's start, a third while it writes.
std::chrono::microseconds moment(std::mt19937& rng) {
  int band = std::uniform_int_distribution<int>(0, 2)(rng);
  int64_t lo[] = {0, 20'000, 150'000}, hi[] = {20'000, 150'000, 1'500'000};
  return std::chrono::microseconds(std::uniform_int_distribution<int64_t>(lo[band], hi[band])(rng));
}

class Stress : public ::testing::Test {
 protected:
  TempDir t;
  fake::CodeHost host;
  // Unique to this program and its run, so other processes never match.
  const std::string marker = "recomp-stress-" + std::to_string(::getpid()) + "-sleep";
  ScopedEnv env{{"HOME", t.sub("home")},
                {"XDG_CONFIG_HOME", t.sub("config")},
                {"TMPDIR", t.sub("tmp")},
                {"TARNWICK_ARCHIVE_URL", host.url()}};
  Watchdog dog{30s};

  void SetUp() override {
    t.file("the game/game.bin", "x");
    std::string top = "skarn-recomp-" + game::kCommit + "/";
    host.on("/test/skarn-recomp/archive/" + game::kCommit + ".zip",
            {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", setupScript(marker)),
                                  fake::file(top + "data.bin", fake::sampleData(2 << 20))})});
    host.on("/test/tools/archive/t1.zip",
            {200, fake::buildZip({fake::file("tools-t1/README", "tools\n"),
                                  fake::file("tools-t1/big.bin", fake::sampleData(1 << 20, 2))})});
  }

  std::unique_ptr<App> newApp() {
    std::unique_ptr<App> a;
    EXPECT_OK(newAppFrom(kManifest, a));
    if (a) {
      a->flow().folderChosen(Folder::kRoot, t.path() + "/root");
      a->flow().folderChosen(Folder::kGame, t.path() + "/the game");
    }
    return a;
  }

  // Runs what the task queues, as update does, until the outcome is in.
  bool settle(App& a, std::chrono::seconds bound) {
    for (auto end = Steady::now() + bound; a.buildRun().running();) {
      for (auto& fn : a.later().takeAll()) fn();
      if (!a.buildRun().running()) break;
      if (Steady::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // Whether the setup had written before the fault came.
  bool setupRan(App& a) {
    for (const std::string& l : a.buildRun().progress().lines)
      if (l.find("Working") != std::string::npos) return true;
    return false;
  }

  // None of the setup's processes may remain once the build has ended.
  void expectNoneLeft(int run) {
    std::vector<int> left = holding(marker);
    EXPECT_TRUE(left.empty()) << "run " << run << ": " << left.size() << " processes left, the first "
                              << (left.empty() ? 0 : left[0]);
    for (int pid : left) ::kill(pid, SIGKILL);
  }
};

TEST_F(Stress, BuildsCancelledAtRandomMoments) {
  std::mt19937 rng(seed());
  std::unique_ptr<App> a = newApp();
  ASSERT_TRUE(a);
  const int n = count();
  int inSetup = 0;
  for (int i = 0; i < n; i++) {
    dog.begin(i, "a cancelled build");
    a->flow().build();
    ASSERT_EQ(a->flow().screen(), ui::Screen::kWork) << "run " << i;
    std::this_thread::sleep_for(moment(rng));
    inSetup += setupRan(*a);
    a->flow().cancel();
    EXPECT_EQ(a->flow().screen(), ui::Screen::kStart) << "run " << i;
    EXPECT_EQ(a->flow().message(), pipeline::kCancelMessage) << "run " << i;
    ASSERT_TRUE(settle(*a, 20s)) << "run " << i << ": the build did not end";
    EXPECT_NE(slurp(a->buildRun().logPath()).find("\n== exit code -2 after "), std::string::npos) << "run " << i;
    expectNoneLeft(i);
    dog.end();
  }
  std::printf("%d builds cancelled, %d of them while the setup ran\n", n, inSetup);
  a.reset();
}

TEST_F(Stress, WindowsClosedDuringABuild) {
  std::mt19937 rng(seed());
  const int n = count();
  int inSetup = 0;
  for (int i = 0; i < n; i++) {
    dog.begin(i, "a window closed during a build");
    std::unique_ptr<App> a = newApp();
    ASSERT_TRUE(a);
    a->flow().build();
    ASSERT_TRUE(a->buildRun().running()) << "run " << i;
    std::this_thread::sleep_for(moment(rng));
    for (auto& fn : a->later().takeAll()) fn();  // as the ticks before the close did
    inSetup += setupRan(*a);
    a->input().closed = true;
    EXPECT_FALSE(a->update()) << "run " << i;
    EXPECT_TRUE(a->shutdown(5s)) << "run " << i << ": a task outlived the close";
    a.reset();
    expectNoneLeft(i);
    dog.end();
  }
  std::printf("%d windows closed during a build, %d of them while the setup ran\n", n, inSetup);
}

}  // namespace
}  // namespace recomp::app
