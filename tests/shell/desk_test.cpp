// SPDX-License-Identifier: MIT
// Which of the desk's calls each tick makes, against a desk that writes
// them down: nothing before a build, the bar's kind at once and its share
// at most once a second, a build's start and end, and its word only for a
// window that is not in front.
#include "shell/desk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace recomp::shell {
namespace {

using Bar = ui::Outside::Bar;
using Clock = Desk::Clock;
using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

// Checks how DeskNotifier turns the state given at each tick into calls on a Desk, by writing
// those calls down as short strings in the order made. working() and ended() build the states, and
// DeskTest::at() clears the list, runs one update and returns what it added. The time is passed
// in, so nothing sleeps. The notifier remembers earlier updates, so the order and times of the
// steps within a test matter.
class RecordingDesk final : public Desk {
 public:
  Calls calls;
  int ticks = 0;
  void bar(Bar kind, double share) override {
    static const char* const kinds[] = {"none", "busy", "share", "failed"};
    // The kind indexes the names, so their order must match Bar's values. Only a share carries a
    // number, with two decimals: 0.1 is written as "bar share 0.10".
    calls.push_back(std::string("bar ") + kinds[int(kind)] + (kind == Bar::kShare ? base::strf(" %.2f", share) : ""));
  }
  void tell(const ui::Outside& o) override { calls.push_back("tell " + o.title + ": " + o.text); }
  void front() override { calls.push_back("front"); }
  void hold(const ui::Outside& o) override { calls.push_back("hold " + o.who + ", " + o.shutdownReason); }
  void release() override { calls.push_back("release"); }
  // Counted apart from calls, since it comes with every update and would otherwise fill the lists
  // expected to be empty.
  void tick(Clock::time_point) override { ticks++; }
};

ui::Outside working(Bar bar, double share = 0) {
  ui::Outside o;
  o.bar = bar;
  o.share = share;
  o.building = true;
  o.who = "Skarncliff installer";
  o.why = "A build is running";
  o.shutdownReason = "A build of Skarncliff is running";
  o.title = "Skarncliff recomp installer";
  return o;
}

// Starts from working() so that the title and names stay the same across a build's end. count is
// the number of builds ended so far, and a cancel leaves it unchanged.
ui::Outside ended(Bar bar, uint64_t count, const std::string& text) {
  ui::Outside o = working(bar);
  o.building = false;
  o.ended = count;
  o.text = text;
  o.failed = bar == Bar::kFailed;
  return o;
}

class DeskTest : public ::testing::Test {
 protected:
  RecordingDesk desk;
  // Built from desk, so it must be declared after it.
  DeskNotifier notifier{desk};
  const Clock::time_point t0 = Clock::now();
  // One tick at t0 + ms; the calls it made.
  Calls at(int ms, const ui::Outside& o, bool inFront = false) {
    desk.calls.clear();
    notifier.update(o, inFront, t0 + milliseconds(ms));
    return desk.calls;
  }
};

TEST_F(DeskTest, NothingIsToldBeforeABuild) {
  for (int i = 0; i < 5; i++) EXPECT_EQ(at(i * 33, ui::Outside()), Calls{});
  EXPECT_EQ(desk.ticks, 5) << "the desk still reads its answers each tick";
}

TEST_F(DeskTest, TheBarsKindAtOnceItsShareAtMostOnceASecond) {
  EXPECT_EQ(at(0, working(Bar::kBusy)),
            (Calls{"bar busy", "hold Skarncliff installer, A build of Skarncliff is running"}));
  EXPECT_EQ(at(33, working(Bar::kBusy)), Calls{});
  EXPECT_EQ(at(100, working(Bar::kShare, 0.1)), Calls{"bar share 0.10"}) << "a new kind";
  // The share last went out at 100 ms, so the next may go at 1100 ms, exactly a second later. The
  // 0.3 first seen at 1200 ms then waits until 2100 ms.
  EXPECT_EQ(at(500, working(Bar::kShare, 0.2)), Calls{}) << "too soon";
  EXPECT_EQ(at(1100, working(Bar::kShare, 0.2)), Calls{"bar share 0.20"});
  EXPECT_EQ(at(1200, working(Bar::kShare, 0.3)), Calls{});
  EXPECT_EQ(at(2000, working(Bar::kShare, 0.3)), Calls{});
  EXPECT_EQ(at(2100, working(Bar::kShare, 0.3)), Calls{"bar share 0.30"}) << "held back, then told";
  EXPECT_EQ(at(2200, working(Bar::kShare, 0.3)), Calls{});
  EXPECT_EQ(at(2300, working(Bar::kBusy)), Calls{"bar busy"}) << "a download of no known size";
}

TEST_F(DeskTest, ABuildsEndIsToldOnlyToAWindowNotInFront) {
  struct Case {
    const char* name;
    ui::Outside end;
    bool inFront;
    Calls calls;
  } cases[] = {
      {"a success, away",
       ended(Bar::kNone, 1, "Skarncliff is built. Press Play to start it."),
       false,
       {"bar none", "release", "tell Skarncliff recomp installer: Skarncliff is built. Press Play to start it."}},
      {"a failure, away",
       ended(Bar::kFailed, 1, "The build stopped: Missing tools"),
       false,
       {"bar failed", "release", "tell Skarncliff recomp installer: The build stopped: Missing tools"}},
      {"a success, looking", ended(Bar::kNone, 1, "Skarncliff is built."), true, {"bar none", "release"}},
      {"a cancel: no news", ended(Bar::kNone, 0, ""), false, {"bar none", "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new notifier: all but the cancel end with count 1, which one that had
    // already seen a first build end would not take as news.
    RecordingDesk d;
    DeskNotifier n(d);
    n.update(working(Bar::kShare, 0.5), true, t0);
    // Drops the calls of the build's start, leaving those of its end to compare.
    d.calls.clear();
    n.update(c.end, c.inFront, t0 + milliseconds(33));
    EXPECT_EQ(d.calls, c.calls);
    d.calls.clear();
    n.update(c.end, false, t0 + milliseconds(66));
    EXPECT_EQ(d.calls, Calls{}) << "told once";
    n.update(c.end, true, t0 + milliseconds(99));
    // front() follows only an end that was told. The cancel has count 0 and the looking case was
    // in front, so neither expects it; the last update shows that it is not repeated.
    const bool told = c.end.ended && !c.inFront;
    EXPECT_EQ(d.calls, told ? Calls{"front"} : Calls{}) << "the window came forward";
    d.calls.clear();
    n.update(c.end, true, t0 + milliseconds(133));
    EXPECT_EQ(d.calls, Calls{});
  }
}

TEST_F(DeskTest, BuildsThatEndedBeforeTheWindowAreNoNews) {
  // The first update only sets the starting count, here 3, so the rise to 4 is the first news. No
  // release comes either, as nothing was held.
  EXPECT_EQ(at(0, ended(Bar::kNone, 3, "Skarncliff is built. Press Play to start it.")), Calls{});
  EXPECT_EQ(at(33, ended(Bar::kNone, 4, "again")), Calls{"tell Skarncliff recomp installer: again"});
}

}  // namespace
}  // namespace recomp::shell
