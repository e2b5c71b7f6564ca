// SPDX-License-Identifier: MIT
// The desktop's answers reaching App on Linux, with stand-ins for the
// system's tools on PATH; the desktop functions themselves are tested in
// tests/desktop. Each test's record ends its dialog tasks before the
// environment goes back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/paths.h"
#include "desktop/desktop.h"
#include "support/testutil.h"

namespace recomp::app {
namespace {

using namespace base;
using namespace desktop;



class DesktopAnswers : public ::testing::Test {
 protected:
  TempDir t;
  std::string home = t.sub("home");
  std::string answer = t.path() + "/answer";
  ScopedEnv env{{"HOME", home}, {"XDG_CONFIG_HOME", t.sub("config")}, {"PATH", t.sub("bin")}};
  std::unique_ptr<App> a;  // after env: it goes first, with its tasks

  void SetUp() override {
    t.sub("work");
    ASSERT_OK(newApp(a));
  }

  // A stand-in program on PATH.
  void tool(const std::string& name, const std::string& script) {
    std::string p = t.file("bin/" + name, "#!/bin/sh\n" + script);
    ASSERT_OK(setMode(p, 0755));
  }
  // A dialog stand-in that prints what the answer file holds.
  void dialog(const std::string& name, const std::string& log = "") {
    tool(name, (log.empty() ? "" : "printf '%s|' \"$@\" \"$PICK_TITLE\" > '" + log + "'\n") + "/bin/cat '" + answer + "'\n");
  }
  void answerWith(const std::string& text) { t.file("answer", text); }

  // Waits for a file a child writes, up to a few seconds.
  std::string await(const std::string& path) {
    for (int i = 0; i < 500 && slurp(path).empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return slurp(path);
  }

  // Runs what background tasks queued, as update does.
  void drain() {
    for (auto& fn : a->later.takeAll()) fn();
  }

  // Waits until the dialog's task has ended (and queued what it chose).
  void awaitQueued() {
    for (int i = 0; i < 500 && a->tasks.running() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(DesktopAnswers, PickingTheGameFolder) {
  std::string game = t.sub("work/Games/Dravenhold");
  t.file("work/Games/Dravenhold/System/Dravenhold.exe");
  std::string log = t.path() + "/work/zenity.log";
  dialog("zenity", log);
  answerWith(t.path() + "/work/Games/\n");
  a->chooseGame();
  awaitQueued();
  EXPECT_EQ(slurp(log),
            "--file-selection|--directory|--title|The folder Dravenhold is installed in|"
            "The folder Dravenhold is installed in|");
  drain();
  EXPECT_EQ(a->msg, "That folder has no System/Dravenhold.exe. Pick the one the game is installed in.");
  EXPECT_NE(a->found, "Chosen by you");
  answerWith(game + "/\n");
  a->chooseGame();
  awaitQueued();
  drain();
  EXPECT_EQ(a->st.game, game);
  EXPECT_EQ(a->found, "Chosen by you");
  EXPECT_EQ(a->msg, "");
}

TEST_F(DesktopAnswers, PickingTheRootFindsItsLaunchers) {
  a->m.play = "Dravenhold*(recomp).sh";
  std::string root = t.sub("work/other root");
  t.file("work/other root/dravenhold-recomp/Dravenhold (recomp).sh");
  dialog("zenity");
  answerWith(root + "\n");
  a->chooseRoot();
  awaitQueued();
  drain();
  EXPECT_EQ(a->st.root, root);
  EXPECT_EQ(a->launchers, std::vector<std::string>{root + "/dravenhold-recomp/Dravenhold (recomp).sh"});
}

TEST_F(DesktopAnswers, ACancelledOrMissingDialogChangesNothing) {
  std::string ran = t.path() + "/work/ran";
  tool("zenity", "echo > '" + ran + "'\nexit 1\n");
  a->chooseRoot();
  await(ran);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  drain();
  EXPECT_EQ(a->st.root, home + "/recomp");
  EXPECT_EQ(a->msg, "");
  ASSERT_OK(removeFile(t.path() + "/bin/zenity"));
  a->chooseGame();
  EXPECT_EQ(a->msg, kNoDialog);
}

TEST_F(DesktopAnswers, ShortcutsAnswerOnTheMessageLine) {
  tool("xdg-user-dir", "echo '" + t.sub("home/Desktop") + "'\n");
  a->launchers = {t.path() + "/Dravenhold (recomp).sh"};
  a->makeShortcuts();
  EXPECT_EQ(a->msg, "The shortcuts are in your applications menu and on the desktop.");
  std::filesystem::remove_all(home + "/.local/share/applications");
  t.file("home/.local/share/applications", "a file where the folder should be");
  a->makeShortcuts();
  EXPECT_EQ(a->msg.rfind("Could not make the shortcuts: ", 0), 0u) << a->msg;
}

}  // namespace
}  // namespace recomp::app
