// SPDX-License-Identifier: MIT
// The flow and folders that others could change: launchers are offered,
// started and given shortcuts only while their folders pass the checks a
// build makes, found again before each of those, and a root is saved only
// once a build has found it sound. The checks themselves, on real folders,
// are in tests/game/launchers_test.cpp and tests/app/desktop_test.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "app/flow.h"
#include "flowtest.h"
#include "base/ownership.h"
#include "game/buildinfo.h"

namespace recomp::app {
namespace {

const std::string kRefused = base::foreignFolderText(kRepo);

TEST(FlowTrust, RefusedFoldersOfferNoLauncher) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> before;  // from the done screen, its launchers found
    std::function<void(Flow&)> event;
    Screen screen;
    std::string msg;
    Calls calls;
    std::vector<std::string> launchers;
  } cases[] = {
      {"Play once the folder is refused: nothing starts", [](Fixture& f) { f.fx.refused = kRefused; },
       [](Flow& f) { f.play(kLauncher); }, Screen::kStart, kRefused, {"findLaunchers " + kRoot}, {}},
      {"Shortcuts once the folder is refused: none are made", [](Fixture& f) { f.fx.refused = kRefused; },
       [](Flow& f) { f.makeShortcuts(); }, Screen::kStart, kRefused, {"findLaunchers " + kRoot}, {}},
      {"Play of a launcher that has gone", [](Fixture& f) { f.fx.launchersInBuild = {kRepo + "/Other (recomp).sh"}; },
       [](Flow& f) { f.play(kLauncher); }, Screen::kDone, "Could not start it: " + kLauncher + " is no longer there.",
       {"findLaunchers " + kRoot}, {kRepo + "/Other (recomp).sh"}},
      {"Play of the last launcher, gone", [](Fixture& f) { f.fx.launchersInBuild = {}; },
       [](Flow& f) { f.play(kLauncher); }, Screen::kStart, "Could not start it: " + kLauncher + " is no longer there.",
       {"findLaunchers " + kRoot}, {}},
      {"A root chosen that is refused", [](Fixture& f) { f.fx.refused = kRefused; },
       [](Flow& f) {
         f.showStart();
         f.folderChosen(Folder::kRoot, "/shared");
       },
       Screen::kStart, kRefused, {"findLaunchers /shared"}, {}},
      {"A build that succeeds, its launchers refused", [](Fixture& f) {
         f.flow.showStart();
         f.flow.build();
         f.fx.refused = kRefused;
       },
       [](Flow& f) { f.buildEnded(Outcome::exited(0)); }, Screen::kFail, "", {"findLaunchers " + kRoot}, {}},
      {"A cancelled build, its launchers refused", [](Fixture& f) {
         f.flow.showStart();
         f.flow.build();
         f.flow.cancel();
         f.fx.refused = kRefused;
       },
       [](Flow& f) { f.buildEnded(Outcome::cancelled()); }, Screen::kStart, kRefused, {"findLaunchers " + kRoot}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(kGame, {kLauncher});
    ASSERT_EQ(f.flow.screen(), Screen::kDone);
    c.before(f);
    f.fx.calls.clear();
    c.event(f.flow);
    EXPECT_EQ(f.flow.screen(), c.screen);
    EXPECT_EQ(f.flow.message(), c.msg);
    EXPECT_EQ(f.fx.calls, c.calls);
    EXPECT_EQ(f.flow.launchers(), c.launchers);
    EXPECT_TRUE(f.flow.view({}).launchers.empty() || c.screen == Screen::kDone) << "no Play button";
  }
}

TEST(FlowTrust, AtStartARefusedFolderShowsTheReasonAndNoPlayButton) {
  FakeEffects fx;
  fx.launchersInBuild = {kLauncher};
  fx.refused = kRefused;
  Flow flow(manifest(), Start{{kRoot, kGame, kCommit}, "how"}, fx);
  flow.begin();
  EXPECT_EQ(flow.screen(), Screen::kStart);
  EXPECT_EQ(flow.message(), kRefused);
  EXPECT_TRUE(flow.launchers().empty());
}

TEST(FlowTrust, TheReasonOfARefusedBuildsLaunchersIsTheRefusal) {
  Fixture f;
  f.flow.build();
  f.fx.launchersInBuild = {kLauncher};
  f.fx.refused = kRefused;
  f.flow.buildEnded(Outcome::exited(0));
  EXPECT_EQ(f.flow.view({}).reason, kRefused);
  EXPECT_EQ(f.flow.state().built, "");
}

// A root the user chose is saved only once a build has found it the
// user's own: until then the state keeps the last sound one (the game
// folder is saved at once, as before).
TEST(FlowTrust, TheRootIsSavedOnceABuildsChecksHavePassed) {
  Fixture f;
  f.fx.games.insert("/new game");
  f.flow.folderChosen(Folder::kGame, "/new game");
  f.flow.folderChosen(Folder::kRoot, "/chosen");
  f.fx.calls.clear();
  f.flow.build();
  EXPECT_EQ(f.fx.calls, (Calls{"isGame /new game", "save root=" + kRoot + " game=/new game built=",
                               "startBuild root=/chosen game=/new game"}));
  f.fx.calls.clear();
  f.flow.buildChecked({"/chosen", "/new game", ""});
  EXPECT_EQ(f.fx.calls, Calls{"save root=/chosen game=/new game built="});
  f.fx.launchersInBuild = {"/chosen/dravenhold-recomp/Dravenhold (recomp).sh"};
  f.fx.calls.clear();
  f.flow.buildEnded(Outcome::exited(0));
  EXPECT_EQ(f.fx.calls, (Calls{"findLaunchers /chosen", "save root=/chosen game=/new game built=" + kCommit,
                               "recordInstall root=/chosen"}));
}

TEST(FlowTrust, ARefusedBuildLeavesTheSavedRootAlone) {
  Fixture f;
  f.flow.folderChosen(Folder::kRoot, "/shared");
  f.flow.build();
  f.flow.buildEnded(Outcome::stoppedBeforeSetup());  // its checks refused /shared: no buildChecked
  f.fx.calls.clear();
  f.flow.showStart();
  f.flow.build();
  EXPECT_EQ(f.fx.calls,
            (Calls{"isGame " + kGame, "save root=" + kRoot + " game=" + kGame + " built=", "startBuild root=/shared game=" + kGame}));
}

}  // namespace
}  // namespace recomp::app
