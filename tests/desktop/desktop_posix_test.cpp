// SPDX-License-Identifier: MIT
// Desktop integration on Linux, with stand-ins for the system's tools on PATH.
// Each test's task set ends its dialog tasks before the environment goes back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/later.h"
#include "base/tasks.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop/desktop.h"
#include "support/testutil.h"

namespace recomp::desktop {
namespace {

using namespace base;


// Runs a system tool by its full path; PATH holds only the stand-ins.
int runTool(const std::string& command) { return ::system(("PATH=/usr/bin:/bin " + command).c_str()); }
bool haveTool(const std::string& name) { return runTool("command -v " + name + " >/dev/null") == 0; }

class DesktopPosix : public ::testing::Test {
 protected:
  TempDir t;
  std::string home = t.sub("home");
  std::string answer = t.path() + "/answer";
  ScopedEnv env{{"HOME", home}, {"XDG_CONFIG_HOME", t.sub("config")}, {"PATH", t.sub("bin")}};
  base::LaterQueue later;
  std::vector<std::string> picked;  // what the dialogs chose, through the later queue
  base::TaskSet tasks;              // after env: it goes first, with its tasks

  void SetUp() override { t.sub("work"); }

  Error pick(const std::string& title) {
    return pickFolder(tasks, title, [this](const std::string& p) { later.post([this, p] { picked.push_back(p); }); });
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

  // Runs what background tasks queued, as the UI thread's tick does.
  void drain() {
    for (auto& fn : later.takeAll()) fn();
  }

  // Waits until the dialog's task has ended (and queued what it chose).
  void awaitQueued() {
    for (int i = 0; i < 500 && tasks.running() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(DesktopPosix, TheDialogsChoiceComesThroughTheQueueTrimmed) {
  std::string log = t.path() + "/work/zenity.log";
  dialog("zenity", log);
  answerWith(t.path() + "/work/Games/\n");
  ASSERT_OK(pick("The folder Dravenhold is installed in"));
  awaitQueued();
  EXPECT_EQ(slurp(log),
            "--file-selection|--directory|--title|The folder Dravenhold is installed in|"
            "The folder Dravenhold is installed in|");
  EXPECT_TRUE(picked.empty()) << "nothing before the queue runs";
  drain();
  EXPECT_EQ(picked, std::vector<std::string>{t.path() + "/work/Games"});
}

TEST_F(DesktopPosix, ACancelledOrMissingDialogChangesNothing) {
  std::string ran = t.path() + "/work/ran";
  tool("zenity", "echo > '" + ran + "'\nexit 1\n");
  ASSERT_OK(pick("Where to build it"));
  await(ran);
  awaitQueued();
  drain();
  EXPECT_TRUE(picked.empty());
  ASSERT_OK(removeFile(t.path() + "/bin/zenity"));
  Error e = pick("The folder Dravenhold is installed in");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), kNoDialog);
}

TEST_F(DesktopPosix, KdialogWhenThereIsNoZenity) {
  std::string log = t.path() + "/work/kdialog.log";
  tool("kdialog", "printf '%s|' \"$@\" > '" + log + "'\n");
  ASSERT_OK(pick("Where to build it"));
  EXPECT_EQ(await(log), "--getexistingdirectory|" + home + "|--title|Where to build it|");
}

TEST_F(DesktopPosix, PlayStartsTheLauncherInItsFolder) {
  std::string dir = t.sub("work/build dir");
  std::string launcher = t.file("work/build dir/Dravenhold (recomp).sh", "pwd >> marker\n");
  ASSERT_OK(play(launcher));
  ASSERT_OK(play(launcher));  // a second click starts a second instance
  for (int i = 0; i < 500 && slurp(dir + "/marker").size() < 2 * (dir.size() + 1); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slurp(dir + "/marker"), dir + "\n" + dir + "\n");
}

TEST_F(DesktopPosix, OpenHandsThePathToTheOpener) {
  std::string log = t.path() + "/work/open.log";
  tool("xdg-open", "printf '%s|' \"$@\" > '" + log + "'\n");
  std::unique_ptr<term::Watched> watch;
  ASSERT_OK(openWithSystem("/some folder/with & signs; $(echo x)", watch));
  EXPECT_EQ(await(log), "/some folder/with & signs; $(echo x)|");
  ASSERT_NE(watch, nullptr);
  EXPECT_OK(watch->wait({}));
}

// The opener's failure comes back: one missing at once, one that fails
// (xdg-open with no program for the item) when it has ended.
TEST_F(DesktopPosix, AFailedOpenerSaysWhy) {
  std::unique_ptr<term::Watched> watch;
  EXPECT_EQ(openWithSystem("/x", watch).text(), "exec: \"xdg-open\": executable file not found in $PATH");
  EXPECT_EQ(watch, nullptr);
  tool("xdg-open", "echo 'xdg-open: no method available for opening' >&2\nexit 4\n");
  ASSERT_OK(openWithSystem("/x", watch));
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->wait({}).text(), "xdg-open ended with exit status 4");
}

TEST_F(DesktopPosix, Shortcuts) {
  std::string desk = t.sub("home/Desktop");
  tool("xdg-user-dir", "echo '" + desk + "'\n");
  // GLib will not start a program whose path holds "%" (it looks the path up
  // before it expands %%), so the launch below uses a folder without one.
  std::string dir = t.sub("work/b $uild\"q\"`x`\\y");
  std::vector<std::string> launchers = {dir + "/Dravenhold (recomp).sh", dir + "/Dravenhold Classic (recomp).sh"};
  // The second has no execute bit: the entry runs it through /bin/sh, as Play does.
  for (size_t i = 0; i < launchers.size(); i++)
    ASSERT_OK(setMode(t.file("work/" + paths::base(dir) + "/" + paths::base(launchers[i]),
                             "#!/bin/sh\npwd > \"$0.ran\"\n"),
                      i == 0 ? 0755 : 0644));
  Shortcuts made = makeShortcuts("dravenhold-recomp", launchers);
  EXPECT_OK(made.error);
  EXPECT_EQ(made.places, ShortcutPlaces::kMenuAndDesktop);
  std::string apps = home + "/.local/share/applications";
  // Each file made is named, and is ours until the user changes what it runs.
  const std::vector<std::string> files = {apps + "/dravenhold-recomp-dravenhold-recomp.desktop",
                                          desk + "/dravenhold-recomp-dravenhold-recomp.desktop",
                                          apps + "/dravenhold-recomp-dravenhold-classic-recomp.desktop",
                                          desk + "/dravenhold-recomp-dravenhold-classic-recomp.desktop"};
  EXPECT_EQ(made.made, files);
  for (const std::string& f : files) {
    EXPECT_TRUE(isOurShortcut(f, dir)) << f;
    EXPECT_FALSE(isOurShortcut(f, t.path())) << "a launcher in another folder is not ours: " << f;
  }
  for (const std::string& folder : {apps, desk}) {
    std::pair<const char*, std::string> files[] = {
        {"dravenhold-recomp-dravenhold-recomp.desktop", launchers[0]},
        {"dravenhold-recomp-dravenhold-classic-recomp.desktop", launchers[1]}};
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
    EXPECT_EQ(await(launchers[0] + ".ran"), dir + "\n");
    ASSERT_EQ(runTool("gio launch '" + apps + "/dravenhold-recomp-dravenhold-classic-recomp.desktop'"), 0);
    EXPECT_EQ(await(launchers[1] + ".ran"), dir + "\n");
  }
  // Without a desktop folder there is one file each, and the answer says so.
  tool("xdg-user-dir", "echo \"$HOME/Nowhere\"\n");
  made = makeShortcuts("dravenhold-recomp", {dir + "/100% Other (recomp).sh"});
  std::string other = apps + "/dravenhold-recomp-100-other-recomp.desktop";
  EXPECT_TRUE(fileExists(other));
  if (haveTool("desktop-file-validate")) {
    EXPECT_EQ(runTool("desktop-file-validate '" + other + "'"), 0) << slurp(other);
  }
  EXPECT_FALSE(fileExists(desk + "/dravenhold-recomp-100-other-recomp.desktop"));
  EXPECT_OK(made.error);
  EXPECT_EQ(made.places, ShortcutPlaces::kMenuOnly);
  // Nor with xdg-user-dir missing or failing.
  for (const char* script : {"", "exit 1\n"}) {
    if (*script) tool("xdg-user-dir", script);
    else ASSERT_OK(removeFile(t.path() + "/bin/xdg-user-dir"));
    made = makeShortcuts("dravenhold-recomp", {dir + "/Dravenhold (recomp).sh"});
    EXPECT_OK(made.error);
    EXPECT_EQ(made.places, ShortcutPlaces::kMenuOnly) << script;
  }
}

// xdg-user-dir answers with the home folder when no desktop folder is set
// up: the shortcuts go to the menu only, and the answer says so.
TEST_F(DesktopPosix, ShortcutsStayOutOfTheHomeFolder) {
  std::string apps = home + "/.local/share/applications";
  const std::string answers[] = {home, home + "/", home + "/.", t.path() + "/home-link"};
  ASSERT_EQ(::symlink(home.c_str(), (t.path() + "/home-link").c_str()), 0);
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    tool("xdg-user-dir", "echo '" + answer + "'\n");
    Shortcuts made = makeShortcuts("dravenhold-recomp", {"/x/Dravenhold (recomp).sh"});
    EXPECT_OK(made.error);
    EXPECT_EQ(made.places, ShortcutPlaces::kMenuOnlyDesktopIsHome);
    EXPECT_TRUE(fileExists(apps + "/dravenhold-recomp-dravenhold-recomp.desktop"));
    EXPECT_FALSE(fileExists(home + "/dravenhold-recomp-dravenhold-recomp.desktop"));
  }
}

// A shortcut the user changed to run something else, or replaced with a
// link or something that is no file, is not ours any more.
TEST_F(DesktopPosix, AChangedShortcutIsNotOurs) {
  const std::string dir = t.sub("work/dravenhold-recomp");
  const std::string ours = desktopEntry(dir + "/Dravenhold (recomp).sh");
  const std::string changed = t.file("apps/changed.desktop", replaceAll(ours, "Exec=/bin/sh ", "Exec=/usr/bin/other "));
  const std::string kept = t.file("apps/ours.desktop", ours);
  const std::string renamed = t.file("apps/ours.txt", ours);
  ASSERT_EQ(::symlink(kept.c_str(), (t.path() + "/apps/link.desktop").c_str()), 0);
  ASSERT_EQ(::mkfifo((t.path() + "/apps/fifo.desktop").c_str(), 0644), 0);
  EXPECT_TRUE(isOurShortcut(kept, dir));
  for (const std::string& p : {changed, renamed, t.path() + "/apps/link.desktop", t.path() + "/apps/fifo.desktop",
                               t.path() + "/apps/missing.desktop"})
    EXPECT_FALSE(isOurShortcut(p, dir)) << p;
}

TEST_F(DesktopPosix, ShortcutsReportAWriteFailure) {
  t.file("home/.local/share/applications", "a file where the folder should be");
  Shortcuts made = makeShortcuts("dravenhold-recomp", {"/x/Dravenhold (recomp).sh"});
  ASSERT_TRUE(made.error);
  EXPECT_NE(made.error.text().find("applications"), std::string::npos) << made.error.text();
}

}  // namespace
}  // namespace recomp::desktop
