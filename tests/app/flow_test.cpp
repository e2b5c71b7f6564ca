// SPDX-License-Identifier: MIT
// The screen flow against a fake Effects: tables of events and the screen,
// the message and the work asked for that follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flowtest.h"

namespace recomp::app {
namespace {

TEST(Flow, StartUp) {
  const std::string other = base::paths::join({kRepo, "Dravenhold Classic (recomp).sh"});
  struct Case {
    const char* name;
    std::string game;
    std::vector<std::string> launchers;
    std::set<std::string> empty;  // launchers without bytes
    Screen screen;
    bool gameValid;
    std::string msg;
  } cases[] = {
      {"the game found", kGame, {}, {}, Screen::kStart, true, ""},
      {"the game not found", "", {}, {}, Screen::kStart, false, ""},
      {"a remembered folder gone from disk", "/games/gone", {}, {}, Screen::kStart, false, ""},
      {"launchers in the build folder", kGame, {kLauncher}, {}, Screen::kDone, true, ""},
      // The disk kept the names a build made, not their bytes.
      {"an empty launcher", kGame, {kLauncher, other}, {other}, Screen::kStart, true, kInterruptedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEffects fx;
    fx.launchersInBuild = c.launchers;
    fx.emptyLaunchers = c.empty;
    Flow flow(manifest(), Start{{kRoot, c.game, ""}, "how"}, fx);
    flow.begin();
    Calls want{"isGame " + c.game, "findLaunchers " + kRoot};
    if (!c.launchers.empty()) want.push_back("launchersHaveBytes");
    EXPECT_EQ(fx.calls, want);
    EXPECT_EQ(flow.screen(), c.screen);
    EXPECT_EQ(flow.gameValid(), c.gameValid);
    EXPECT_EQ(flow.launchers(), c.launchers);
    EXPECT_EQ(flow.message(), c.msg);
    EXPECT_EQ(flow.repoDir(), kRepo);
  }
}

TEST(Flow, Buttons) {
  runCases({
      {"Build: saves the state, then starts", nullptr, [](Flow& f) { f.build(); }, Screen::kWork, "",
       {"isGame " + kGame, kSave, kStart}},
      {"Build without a game folder: nothing", [](Fixture& f) { f.fx.games.clear(); }, [](Flow& f) { f.build(); },
       Screen::kStart, "", {"isGame " + kGame}},
      {"Build refused: the state is saved, the screen stays", [](Fixture& f) { f.fx.buildRefused = true; },
       [](Flow& f) { f.build(); }, Screen::kStart, "", {"isGame " + kGame, kSave, kStart}},
      {"Build while the last one has not ended: nothing", [](Fixture& f) {
         f.flow.build();
         f.flow.cancel();
       },
       [](Flow& f) { f.build(); }, Screen::kStart, pipeline::kCancelMessage, {"isGame " + kGame}},
      {"Try again after a failure", failed, [](Flow& f) { f.build(); }, Screen::kWork, "",
       {"isGame " + kGame, kSave, kStart}},
      {"Cancel", building, [](Flow& f) { f.cancel(); }, Screen::kStart, pipeline::kCancelMessage, {"cancelBuild"}},
      {"Choose folder", nullptr, [](Flow& f) { f.chooseGame(); }, Screen::kStart, "",
       {"pickFolder game: The folder Dravenhold is installed in"}},
      {"Choose folder without a dialog", [](Fixture& f) { f.fx.noDialog = Error::of("No folder dialog is available: install zenity."); },
       [](Flow& f) { f.chooseGame(); }, Screen::kStart, "No folder dialog is available: install zenity.",
       {"pickFolder game: The folder Dravenhold is installed in"}},
      {"Change the build folder", nullptr, [](Flow& f) { f.chooseRoot(); }, Screen::kStart, "",
       {"pickFolder root: Where to build it"}},
      {"Play: the launchers found again, then started", done, [](Flow& f) { f.play(kLauncher); }, Screen::kDone,
       "Starting Dravenhold\u2026", {"findLaunchers " + kRoot, "play " + kLauncher, "after 3000ms"}},
      {"Play twice: started once", done, [](Flow& f) {
         f.play(kLauncher);
         f.play(kLauncher);
       },
       Screen::kDone, "Starting Dravenhold\u2026", {"findLaunchers " + kRoot, "play " + kLauncher, "after 3000ms"}},
      {"Play that cannot start", [](Fixture& f) {
         done(f);
         f.fx.playFails = Error::of("exec: \"cmd\": executable file not found in %PATH%");
       },
       [](Flow& f) { f.play(kLauncher); }, Screen::kDone,
       "Could not start it: exec: \"cmd\": executable file not found in %PATH%",
       {"findLaunchers " + kRoot, "play " + kLauncher}},
      {"Add shortcuts: the launchers found again first", done, [](Flow& f) { f.makeShortcuts(); }, Screen::kDone, "",
       {"findLaunchers " + kRoot, "makeShortcuts " + kLauncher}},
      {"Add shortcuts twice before the answer: asked once", done, [](Flow& f) {
         f.makeShortcuts();
         f.makeShortcuts();
       },
       Screen::kDone, "", {"findLaunchers " + kRoot, "makeShortcuts " + kLauncher}},
      {"Open the build folder", done, [](Flow& f) { f.openBuildFolder(); }, Screen::kDone, "", {"openFolder " + kRepo}},
      {"Open the build folder, the opener failing", done,
       [](Flow& f) {
         f.openBuildFolder();
         f.openFailed(kRepo, Error::of("xdg-open ended with exit status 4"));
       },
       Screen::kDone, "Could not open " + kRepo + ": xdg-open ended with exit status 4", {"openFolder " + kRepo}},
      {"Rebuild", done, [](Flow& f) { f.showStart(); }, Screen::kStart, "", {}},
      {"Back", failed, [](Flow& f) { f.showStart(); }, Screen::kStart, "", {}},
      {"Open the log", failed, [](Flow& f) { f.openLog(); }, Screen::kFail, "", {"openLog"}},
      {"The release button", nullptr, [](Flow& f) { f.openRelease(); }, Screen::kStart, "", {"openRelease"}},
      {"Details", building, [](Flow& f) { f.toggleDetails(); }, Screen::kWork, "", {}},
  });
}

TEST(Flow, Answers) {
  runCases({
      {"a game folder chosen", [](Fixture& f) { f.fx.games.insert("/other/game"); },
       [](Flow& f) { f.folderChosen(Folder::kGame, "/other/game"); }, Screen::kStart, "", {"isGame /other/game"}},
      {"a folder without the game", nullptr, [](Flow& f) { f.folderChosen(Folder::kGame, "/elsewhere"); },
       Screen::kStart, "That folder has no System/Dravenhold.exe. Pick the one the game is installed in.",
       {"isGame /elsewhere"}},
      {"a build folder chosen", nullptr, [](Flow& f) { f.folderChosen(Folder::kRoot, "/other root"); },
       Screen::kStart, "", {"findLaunchers /other root"}},
      {"a failure", building, [](Flow& f) { f.buildEnded(Outcome::exited(2)); }, Screen::kFail, "",
       {"findLaunchers " + kRoot}},
      {"stopped before the setup", building, [](Flow& f) { f.buildEnded(Outcome::stoppedBeforeSetup()); },
       Screen::kFail, "", {"findLaunchers " + kRoot}},
      {"a cancelled build changes no screen", [](Fixture& f) {
         f.flow.build();
         f.flow.cancel();
       },
       [](Flow& f) { f.buildEnded(Outcome::cancelled()); }, Screen::kStart, pipeline::kCancelMessage,
       {"findLaunchers " + kRoot}},
      {"shortcuts made on the desktop", done,
       [](Flow& f) { f.shortcutsMade({Error(), desktop::ShortcutPlaces::kDesktop}); }, Screen::kDone,
       "The shortcuts are on your desktop.", {}},
      {"shortcuts made in the menu too", done,
       [](Flow& f) { f.shortcutsMade({Error(), desktop::ShortcutPlaces::kMenuAndDesktop}); }, Screen::kDone,
       "The shortcuts are in your applications menu and on the desktop.", {}},
      {"shortcuts made in the menu, the desktop folder being the home folder", done,
       [](Flow& f) { f.shortcutsMade({Error(), desktop::ShortcutPlaces::kMenuOnlyDesktopIsHome}); }, Screen::kDone,
       "The shortcuts are in your applications menu only: your desktop folder is your home folder.", {}},
      {"shortcuts made in the menu, there being no desktop folder", done,
       [](Flow& f) { f.shortcutsMade({Error(), desktop::ShortcutPlaces::kMenuOnly}); }, Screen::kDone,
       "The shortcuts are in your applications menu only: you have no desktop folder.", {}},
      {"shortcuts made in the Start menu, there being no desktop folder", done,
       [](Flow& f) { f.shortcutsMade({Error(), desktop::ShortcutPlaces::kStartMenu}); }, Screen::kDone,
       "The shortcuts are in your Start menu: you have no desktop folder.", {}},
      {"shortcuts made are kept in the state, each once", done,
       [](Flow& f) {
         f.shortcutsMade({Error(), desktop::ShortcutPlaces::kMenuAndDesktop, {"/apps/d.desktop", "/desk/d.desktop"}});
         f.shortcutsMade({Error(), desktop::ShortcutPlaces::kMenuAndDesktop, {"/apps/d.desktop", "/desk/d.desktop"}});
         f.shortcutsMade({Error::of("exit status 3"), desktop::ShortcutPlaces::kDesktop, {"/desk/e.lnk"}});
       },
       Screen::kDone, "Could not make the shortcuts: exit status 3",
       {"save root=" + kRoot + " game=" + kGame + " built=" + kCommit + " shortcuts=/apps/d.desktop,/desk/d.desktop",
        "save root=" + kRoot + " game=" + kGame + " built=" + kCommit + " shortcuts=/apps/d.desktop,/desk/d.desktop,/desk/e.lnk"}},
      {"shortcuts that failed", done,
       [](Flow& f) { f.shortcutsMade({Error::of("exit status 3"), desktop::ShortcutPlaces::kDesktop}); },
       Screen::kDone, "Could not make the shortcuts: exit status 3", {}},
  });
}

TEST(Flow, SuccessNeedsLaunchersAndRecordsTheBuiltCommit) {
  const std::string noLauncher =
      "The setup finished, but made no launcher matching *(recomp).* in " + kRepo + ".";
  struct Case {
    const char* name;
    Outcome o;
    std::vector<std::string> launchers;
    Screen screen;
    Calls calls;
    std::string buildReason = "";  // what the build's progress gives
    std::string reason = "";       // what the failure screen shows
  } cases[] = {
      {"exit 0 with a launcher", Outcome::exited(0), {kLauncher}, Screen::kDone,
       {"findLaunchers " + kRoot, "save root=" + kRoot + " game=" + kGame + " built=" + kCommit,
        "recordInstall root=" + kRoot}},
      {"exit 0 without one", Outcome::exited(0), {}, Screen::kFail, {"findLaunchers " + kRoot}, "", noLauncher},
      {"exit 0 without one, the setup saying why", Outcome::exited(0), {}, Screen::kFail, {"findLaunchers " + kRoot},
       "Missing tools", "Missing tools"},
      {"exit 1 with one", Outcome::exited(1), {kLauncher}, Screen::kFail, {"findLaunchers " + kRoot},
       "The setup ended with exit code 1.", "The setup ended with exit code 1."},
      {"stopped before the setup", Outcome::stoppedBeforeSetup(), {}, Screen::kFail, {"findLaunchers " + kRoot},
       "Could not start the setup: no", "Could not start the setup: no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.flow.build();
    EXPECT_TRUE(f.flow.building());
    f.fx.launchersInBuild = c.launchers;
    f.fx.calls.clear();
    f.flow.buildEnded(c.o);
    EXPECT_FALSE(f.flow.building());
    EXPECT_EQ(f.flow.screen(), c.screen);
    EXPECT_EQ(f.flow.launchers(), c.launchers);
    EXPECT_EQ(f.fx.calls, c.calls);
    EXPECT_EQ(f.flow.state().built, c.screen == Screen::kDone ? kCommit : "");
    Snapshot s;
    s.reason = c.buildReason;
    EXPECT_EQ(f.flow.view(std::move(s)).reason, c.reason);
  }
}

// The reason names the build folder as it is, whatever its characters, and
// lasts until the next build.
TEST(Flow, TheReasonForNoLauncherNamesTheFolderUntilTheNextBuild) {
  Fixture f;
  const std::string root = base::paths::join({"/home/me", "[Games]"});
  f.flow.folderChosen(Folder::kRoot, root);
  f.flow.build();
  f.flow.buildEnded(Outcome::exited(0));
  EXPECT_EQ(f.flow.view({}).reason, "The setup finished, but made no launcher matching *(recomp).* in " +
                                        base::paths::join({root, "dravenhold-recomp"}) + ".");
  f.flow.build();
  f.flow.buildEnded(Outcome::exited(2));
  EXPECT_EQ(f.flow.view({}).reason, "");
}

TEST(Flow, TheGameFolderIsCheckedWhenChosenAndWhenABuildIsAsked) {
  Fixture f;
  ASSERT_TRUE(f.flow.gameValid());
  // The folder goes from disk: nothing is looked at until a build is asked for.
  f.fx.games.clear();
  for (int i = 0; i < 3; i++) (void)f.flow.view({});
  EXPECT_TRUE(f.flow.gameValid());
  EXPECT_EQ(f.fx.calls, Calls{});
  f.flow.build();
  EXPECT_FALSE(f.flow.gameValid());
  EXPECT_FALSE(f.flow.view({}).gameValid);
  EXPECT_EQ(f.flow.screen(), Screen::kStart);
  // A chosen folder that passes the test replaces it.
  f.fx.games.insert("/new");
  f.flow.folderChosen(Folder::kGame, "/new");
  EXPECT_TRUE(f.flow.gameValid());
  EXPECT_EQ(f.flow.state().game, "/new");
  EXPECT_EQ(f.flow.found(), "Chosen by you");
  // One that does not leaves the game folder as it was.
  f.flow.folderChosen(Folder::kGame, "/not");
  EXPECT_EQ(f.flow.state().game, "/new");
  EXPECT_TRUE(f.flow.gameValid());
}

TEST(Flow, AGoodChoiceClearsTheMessage) {
  Fixture f;
  f.flow.folderChosen(Folder::kGame, "/elsewhere");
  ASSERT_NE(f.flow.message(), "");
  f.flow.folderChosen(Folder::kGame, kGame);
  EXPECT_EQ(f.flow.message(), "");
}

TEST(Flow, ABuildFolderChosenFindsItsLaunchers) {
  Fixture f;
  f.fx.launchersInBuild = {"/other root/dravenhold-recomp/Dravenhold (recomp).sh"};
  f.flow.folderChosen(Folder::kRoot, "/other root");
  EXPECT_EQ(f.flow.state().root, "/other root");
  EXPECT_EQ(f.flow.launchers(), f.fx.launchersInBuild);
  EXPECT_EQ(f.flow.repoDir(), base::paths::join({"/other root", "dravenhold-recomp"}));
}

TEST(Flow, ANewBuildHidesTheDetailsAndClearsTheMessage) {
  Fixture f;
  f.flow.folderChosen(Folder::kGame, "/elsewhere");
  f.flow.build();
  f.flow.toggleDetails();
  ASSERT_TRUE(f.flow.details());
  f.flow.cancel();
  f.flow.buildEnded(Outcome::cancelled());
  f.flow.build();
  EXPECT_EQ(f.flow.message(), "");
  EXPECT_FALSE(f.flow.details());
}

// "Starting Dravenhold…" for a few seconds, then the message goes (unless
// another has taken its place) and Play starts the game again.
TEST(Flow, PlaySaysTheGameIsStartingForAWhile) {
  Fixture f({kGame}, {kLauncher});
  f.flow.play(kLauncher);
  f.flow.play(kLauncher);
  const std::string find = "findLaunchers " + kRoot;
  EXPECT_EQ(f.fx.calls, (Calls{find, "play " + kLauncher, "after 3000ms"}));
  f.fx.timePasses();
  EXPECT_EQ(f.flow.message(), "");
  f.flow.play(kLauncher);
  f.flow.shortcutsMade({});
  f.fx.timePasses();
  EXPECT_EQ(f.flow.message(), "The shortcuts are on your desktop.");
  f.flow.play(kLauncher);
  EXPECT_EQ(f.fx.calls.size(), 9u) << "a third start";
  // A launcher that does not start says why, and the next press tries again.
  f.fx.timePasses();
  f.fx.playFails = Error::of("fork/exec /bin/sh: permission denied");
  f.fx.calls.clear();
  f.flow.play(kLauncher);
  EXPECT_EQ(f.flow.message(), "Could not start it: fork/exec /bin/sh: permission denied");
  f.flow.play(kLauncher);
  EXPECT_EQ(f.fx.calls, (Calls{find, "play " + kLauncher, find, "play " + kLauncher}));
}

TEST(Flow, ShortcutsAreAskedAgainOnceTheAnswerIsIn) {
  Fixture f({kGame}, {kLauncher});
  f.flow.makeShortcuts();
  f.flow.shortcutsMade({});
  f.flow.makeShortcuts();
  EXPECT_EQ(f.fx.calls, (Calls{"findLaunchers " + kRoot, "makeShortcuts " + kLauncher, "findLaunchers " + kRoot,
                               "makeShortcuts " + kLauncher}));
}

}  // namespace
}  // namespace recomp::app
