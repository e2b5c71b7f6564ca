// SPDX-License-Identifier: MIT
// Desktop integration on Linux, with stand-ins for the system's tools on PATH.
// Each test's record ends its dialog tasks before the environment goes back.
#include <gtest/gtest.h>
#include <sys/stat.h>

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


// Runs a system tool by its full path; PATH holds only the stand-ins.
int runTool(const std::string& command) { return ::system(("PATH=/usr/bin:/bin " + command).c_str()); }
bool haveTool(const std::string& name) { return runTool("command -v " + name + " >/dev/null") == 0; }

class DesktopPosix : public ::testing::Test {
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

TEST_F(DesktopPosix, PickingTheGameFolder) {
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

TEST_F(DesktopPosix, PickingTheRootFindsItsLaunchers) {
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

TEST_F(DesktopPosix, ACancelledOrMissingDialogChangesNothing) {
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

TEST_F(DesktopPosix, KdialogWhenThereIsNoZenity) {
  std::string log = t.path() + "/work/kdialog.log";
  tool("kdialog", "printf '%s|' \"$@\" > '" + log + "'\n");
  a->chooseRoot();
  EXPECT_EQ(await(log), "--getexistingdirectory|" + home + "|--title|Where to build it|");
}

TEST_F(DesktopPosix, PlayStartsTheLauncherInItsFolder) {
  std::string dir = t.sub("work/build dir");
  std::string launcher = t.file("work/build dir/Dravenhold (recomp).sh", "pwd >> marker\n");
  a->play(launcher);
  a->play(launcher);  // a second click starts a second instance
  for (int i = 0; i < 500 && slurp(dir + "/marker").size() < 2 * (dir.size() + 1); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slurp(dir + "/marker"), dir + "\n" + dir + "\n");
  EXPECT_EQ(a->msg, "");
}

TEST_F(DesktopPosix, OpenHandsThePathToTheOpener) {
  std::string log = t.path() + "/work/open.log";
  tool("xdg-open", "printf '%s|' \"$@\" > '" + log + "'\n");
  openWithSystem("/some folder/with & signs");
  EXPECT_EQ(await(log), "/some folder/with & signs|");
}

TEST_F(DesktopPosix, Shortcuts) {
  std::string desk = t.sub("home/Desktop");
  tool("xdg-user-dir", "echo '" + desk + "'\n");
  // GLib will not start a program whose path holds "%" (it looks the path up
  // before it expands %%), so the launch below uses a folder without one.
  std::string dir = t.sub("work/b $uild\"q\"`x`\\y");
  a->launchers = {dir + "/Dravenhold (recomp).sh", dir + "/Dravenhold Classic (recomp).sh"};
  // The second has no execute bit: the entry runs it through /bin/sh, as Play does.
  for (size_t i = 0; i < a->launchers.size(); i++)
    ASSERT_OK(setMode(t.file("work/" + paths::base(dir) + "/" + paths::base(a->launchers[i]),
                             "#!/bin/sh\npwd > \"$0.ran\"\n"),
                      i == 0 ? 0755 : 0644));
  a->makeShortcuts();
  EXPECT_EQ(a->msg, "The shortcuts are in your applications menu and on the desktop.");
  std::string apps = home + "/.local/share/applications";
  for (const std::string& folder : {apps, desk}) {
    std::pair<const char*, std::string> files[] = {
        {"dravenhold-recomp-dravenhold-recomp.desktop", a->launchers[0]},
        {"dravenhold-recomp-dravenhold-classic-recomp.desktop", a->launchers[1]}};
    for (auto& [name, launcher] : files) {
      std::string p = folder + "/" + name;
      EXPECT_EQ(slurp(p), desktopEntry(launcher)) << p;
      struct stat st;
      ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(st.st_mode & 0777, 0755u);
      if (haveTool("desktop-file-validate")) {
        EXPECT_EQ(runTool("desktop-file-validate '" + p + "'"), 0) << slurp(p);
      }
    }
  }
  // Each entry starts its launcher in its folder, as a desktop environment reads it.
  if (haveTool("gio")) {
    ASSERT_EQ(runTool("gio launch '" + apps + "/dravenhold-recomp-dravenhold-recomp.desktop'"), 0);
    EXPECT_EQ(await(a->launchers[0] + ".ran"), dir + "\n");
    ASSERT_EQ(runTool("gio launch '" + apps + "/dravenhold-recomp-dravenhold-classic-recomp.desktop'"), 0);
    EXPECT_EQ(await(a->launchers[1] + ".ran"), dir + "\n");
  }
  // Without a desktop folder there is one file each, and the same message.
  tool("xdg-user-dir", "echo \"$HOME/Nowhere\"\n");
  a->launchers = {dir + "/100% Other (recomp).sh"};
  a->makeShortcuts();
  std::string other = apps + "/dravenhold-recomp-100-other-recomp.desktop";
  EXPECT_TRUE(fileExists(other));
  if (haveTool("desktop-file-validate")) {
    EXPECT_EQ(runTool("desktop-file-validate '" + other + "'"), 0) << slurp(other);
  }
  EXPECT_FALSE(fileExists(desk + "/dravenhold-recomp-100-other-recomp.desktop"));
  EXPECT_EQ(a->msg, "The shortcuts are in your applications menu and on the desktop.");
}

TEST_F(DesktopPosix, ShortcutsReportAWriteFailure) {
  t.file("home/.local/share/applications", "a file where the folder should be");
  a->launchers = {"/x/Dravenhold (recomp).sh"};
  a->makeShortcuts();
  EXPECT_EQ(a->msg.rfind("Could not make the shortcuts: ", 0), 0u) << a->msg;
}

}  // namespace
}  // namespace recomp::app
