// SPDX-License-Identifier: MIT
// The desktop's answers reaching the flow through App on Linux: folder
// dialogs and shortcuts run in tasks and come back through the later queue,
// with stand-ins for the system's tools on PATH. The desktop functions
// themselves are tested in tests/desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "desktop/desktop.h"
#include "game/state.h"
#include "support/testutil.h"

namespace recomp::app {
namespace {

using namespace base;

class DesktopAnswers : public ::testing::Test {
 protected:
  TempDir t;
  std::string home = t.sub("home");
  std::string answer = t.path() + "/answer";
  ScopedEnv env{{"HOME", home}, {"XDG_CONFIG_HOME", t.sub("config")}, {"PATH", t.sub("bin")}};
  std::unique_ptr<App> a;  // after env: it goes first, with its tasks

  void SetUp() override {
    t.sub("work");
    makeApp();
  }
  void makeApp() {
    a.reset();
    ASSERT_OK(newAppFrom(R"({"title": "Dravenhold", "repo": "qorvane/dravenhold-recomp",
      "game": {"name": "Dravenhold", "files": ["System/Dravenhold.exe"]},
      "setup": {"default": ["true"]}, "play": "Dravenhold*(recomp).sh"})", a));
  }
  // A stand-in program on PATH.
  void tool(const std::string& name, const std::string& script) {
    ASSERT_OK(setMode(t.file("bin/" + name, "#!/bin/sh\n" + script), 0755));
  }
  // Ticks until the tasks have ended and what they queued has run.
  void settle() {
    for (int i = 0; i < 500 && a->tasksRunning() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(a->tasksRunning(), 0u);
    ASSERT_TRUE(a->update());
  }
};

TEST_F(DesktopAnswers, PickingTheGameFolder) {
  std::string game = t.sub("work/Games/Dravenhold");
  t.file("work/Games/Dravenhold/System/Dravenhold.exe");
  tool("zenity", "/bin/cat '" + answer + "'\n");
  t.file("answer", t.path() + "/work/Games/\n");
  a->flow().chooseGame();
  settle();
  EXPECT_EQ(a->flow().message(), "That folder has no System/Dravenhold.exe. Pick the one the game is installed in.");
  EXPECT_NE(a->flow().found(), "Chosen by you");
  t.file("answer", game + "/\n");
  a->flow().chooseGame();
  settle();
  EXPECT_EQ(a->flow().state().game, game);
  EXPECT_EQ(a->flow().found(), "Chosen by you");
  EXPECT_TRUE(a->view().gameValid);
  EXPECT_EQ(a->flow().message(), "");
}

TEST_F(DesktopAnswers, PickingTheRootFindsItsLaunchers) {
  std::string root = t.sub("work/other root");
  t.file("work/other root/dravenhold-recomp/Dravenhold (recomp).sh");
  tool("zenity", "echo '" + root + "'\n");
  a->flow().chooseRoot();
  settle();
  EXPECT_EQ(a->flow().state().root, root);
  EXPECT_EQ(a->flow().launchers(), std::vector<std::string>{root + "/dravenhold-recomp/Dravenhold (recomp).sh"});
}

TEST_F(DesktopAnswers, NoDialog) {
  a->flow().chooseGame();
  EXPECT_EQ(a->flow().message(), desktop::kNoDialog);
}

TEST_F(DesktopAnswers, ShortcutsAreMadeInATaskAndAnswerOnTheMessageLine) {
  tool("xdg-user-dir", "echo '" + t.sub("home/Desktop") + "'\n");
  t.file("home/recomp/dravenhold-recomp/Dravenhold (recomp).sh");
  a->flow().folderChosen(Folder::kRoot, home + "/recomp");
  ASSERT_EQ(a->flow().launchers().size(), 1u);
  a->flow().makeShortcuts();
  settle();
  EXPECT_EQ(a->flow().message(), "The shortcuts are in your applications menu and on the desktop.");
  EXPECT_TRUE(fileExists(home + "/Desktop/dravenhold-recomp-dravenhold-recomp.desktop"));
  // A failure's text, after the sentence of ours.
  std::filesystem::remove_all(home + "/.local/share/applications");
  t.file("home/.local/share/applications", "a file where the folder should be");
  a->flow().makeShortcuts();
  settle();
  EXPECT_EQ(a->flow().message().rfind("Could not make the shortcuts: ", 0), 0u) << a->flow().message();
}

// An opener that is missing, or fails once started, reaches the message
// line; the one that fails is watched in a task, so the UI thread waits
// for neither.
TEST_F(DesktopAnswers, AFailedOpenerReachesTheMessageLine) {
  const std::string repo = a->flow().repoDir();
  a->flow().openBuildFolder();
  settle();
  EXPECT_EQ(a->flow().message(),
            "Could not open " + repo + ": exec: \"xdg-open\": executable file not found in $PATH");
  tool("xdg-open", "sleep 0.2\nexit 4\n");
  a->flow().openBuildFolder();
  EXPECT_EQ(a->tasksRunning(), 1u) << "the opener is watched in a task";
  settle();
  EXPECT_EQ(a->flow().message(), "Could not open " + repo + ": xdg-open ended with exit status 4");
  tool("xdg-open", "exit 0\n");
  a->flow().showStart();
  a->flow().chooseGame();  // a message of another kind: a good opener leaves it
  a->flow().openBuildFolder();
  settle();
  EXPECT_EQ(a->flow().message(), desktop::kNoDialog);
}

// A launcher planted by another user in a folder everyone may write is not
// offered at start, not started by Play and given no shortcut; the same
// folder made one's own again offers it, and Play runs it.
TEST_F(DesktopAnswers, LaunchersOnlyFromFoldersOfOnesOwn) {
  tool("xdg-user-dir", "echo '" + t.sub("home/Desktop") + "'\n");
  const std::string root = t.sub("work/shared"), mark = t.path() + "/ran";
  const std::string launcher = root + "/dravenhold-recomp/Dravenhold (recomp).sh";
  t.file("work/shared/dravenhold-recomp/Dravenhold (recomp).sh", "echo ran > '" + mark + "'\n");
  ASSERT_OK(game::saveState(a->statePath(), {root, "", ""}));
  letEveryoneIn(root);
  makeApp();
  const std::string refused = foreignFolderText(root);
  EXPECT_EQ(a->flow().screen(), ui::Screen::kStart);
  EXPECT_EQ(a->flow().message(), refused);
  EXPECT_TRUE(a->flow().launchers().empty());

  a->flow().play(launcher);
  a->flow().makeShortcuts();
  settle();
  EXPECT_EQ(a->flow().message(), refused);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(pathExists(mark)) << "the planted launcher ran";
  EXPECT_FALSE(pathExists(home + "/Desktop/dravenhold-recomp-dravenhold-recomp.desktop"));

  ASSERT_OK(setMode(root, 0755));
  a->flow().folderChosen(Folder::kRoot, root);
  ASSERT_EQ(a->flow().launchers(), std::vector<std::string>{launcher});
  EXPECT_EQ(a->flow().message(), "");
  a->flow().play(launcher);
  for (int i = 0; i < 500 && !pathExists(mark); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(pathExists(mark)) << "a launcher of one's own did not run";
}

}  // namespace
}  // namespace recomp::app
