// SPDX-License-Identifier: MIT
// The Windows branches of the desktop integration, run for real: launchers
// started through the system's cmd and its start, the PowerShell children
// replaced by batch files handed in by their paths (one on PATH or in the
// current folder is never used, nor a cmd there), and items opened by the
// shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "base/files.h"
#include "base/later.h"
#include "base/paths.h"
#include "base/tasks.h"
#include "base/text.h"
#include "base/win.h"
#include "desktop/desktop.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::desktop;

bool waitForFile(const std::string& p) {
  for (int i = 0; i < 300; i++) {
    if (!slurp(p).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A folder of stand-ins at the front of PATH.
class StandIns : public ::testing::Test {
 protected:
  TempDir t;
  std::string bin = t.sub("bin");
  ScopedEnv env{{"PATH", bin + ";" + envValue("PATH").value_or("")}};
  LaterQueue later;
  TaskSet tasks;  // after env: it goes first, with its tasks

  // bin\<name>.cmd with the given lines; its path.
  std::string standIn(const std::string& name, const std::string& body) {
    return t.file("bin/" + name + ".cmd", "@echo off\r\n" + body);
  }
  std::string record(const std::string& what) const { return trimSpace(slurp(paths::join({bin, what}))); }

  // Starts each launcher (each writes the folder it runs in) in a folder with
  // spaces, parentheses and an ampersand.
  void playAll(const std::vector<std::string>& names) {
    std::string folder = t.sub("Program Files (x86)\\R&D Games\\dravenhold-recomp");
    for (size_t i = 0; i < names.size(); i++) {
      t.file("Program Files (x86)/R&D Games/dravenhold-recomp/" + names[i], "@cd > played-" + std::to_string(i) + "\r\n");
      EXPECT_OK(play(paths::join({folder, names[i]}))) << names[i];
      std::string played = paths::join({folder, "played-" + std::to_string(i)});
      ASSERT_TRUE(waitForFile(played)) << names[i] << " did not run";
      EXPECT_TRUE(std::filesystem::equivalent(trimSpace(slurp(played)), folder)) << slurp(played);
    }
  }
};

TEST_F(StandIns, PlayStartsEachLauncherInItsFolder) {
  // Names that cmd would otherwise take as operators.
  playAll({"Dravenhold (recomp).cmd", "Rock & Roll (recomp).cmd", "a^b (recomp).bat", "x;y=z, (recomp).cmd"});
}

TEST_F(StandIns, PlayTakesAPercentSignLiterallyExceptUnderWineWhoseCmdExpandsAValueAgain) {
  if (underWine()) GTEST_SKIP() << "Wine's cmd expands variables again inside an expanded value";
  playAll({"100%PATH% (recomp).cmd"});
}

// A cmd first on PATH (or in the current folder) is never the one that runs.
TEST_F(StandIns, PlayUsesTheSystemsCmd) {
  standIn("cmd", "echo ran> \"%~dp0cmd-ran\"\r\n");
  ScopedEnv onlyOurs{{"PATH", bin}};
  playAll({"Dravenhold (recomp).cmd"});
  EXPECT_EQ(record("cmd-ran"), "");
}

TEST_F(StandIns, PlayReportsALauncherThatCannotStart) {
  Error e = play(paths::join({t.path(), "no such folder", "Dravenhold (recomp).cmd"}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text().rfind("fork/exec " + term::systemCmd() + ": ", 0), 0u) << e.text();
}

// The shell opens the item itself: a script's default action is to run
// it, so one that writes its own full path shows what arrived. No program
// on PATH takes part (a stand-in rundll32 stays unused).
TEST_F(StandIns, OpenHandsThePathToTheShellAsOneItem) {
  standIn("rundll32", "echo %*> \"%~dp0rundll32-ran\"\r\n");
  // No "%": Wine's cmd expands it again inside %~f0 (Windows' does not).
  const std::string folder = t.sub("R&D (x86), done");
  const std::string item = paths::join({folder, "open me & more.cmd"});
  t.file("R&D (x86), done/open me & more.cmd", "@echo \"%~f0\"> \"%~dp0opened\"\r\n");
  std::unique_ptr<term::Watched> watch;
  EXPECT_OK(openWithSystem(item, watch));
  EXPECT_EQ(watch, nullptr) << "the shell has started the handler: nothing to watch";
  ASSERT_TRUE(waitForFile(paths::join({folder, "opened"})));
  std::string opened = trimSpace(slurp(paths::join({folder, "opened"})));
  ASSERT_GE(opened.size(), 2u);
  EXPECT_TRUE(std::filesystem::equivalent(opened.substr(1, opened.size() - 2), item)) << opened;
  EXPECT_EQ(slurp(paths::join({bin, "rundll32-ran"})), "");

  // A failure is the shell's, and the call returns.
  const std::string missing = paths::join({folder, "no such file.txt"});
  const Error e = openWithSystem(missing, watch);
  EXPECT_EQ(e.text().rfind("ShellExecuteExW: ", 0), 0u) << e.text();
}

// The system's PowerShell, by its full path: a powershell first on PATH or
// in the current folder never runs. Only under Wine are the real ones run,
// where the system's is a stub that does nothing and ends with 0 (on
// Windows they would show a dialog and make a shortcut).
TEST_F(StandIns, PowerShellIsTheSystemsOwn) {
  const std::string system = paths::join({systemFolder(), "WindowsPowerShell", "v1.0", "powershell.exe"});
  term::Cmd dialog;
  ASSERT_TRUE(dialogCommand("Pick", dialog));
  EXPECT_EQ(dialog.name, system);
  EXPECT_TRUE(fileExists(system)) << system;
  if (!underWine()) GTEST_SKIP() << "runs the system's PowerShell only under Wine";

  const std::string marker = "echo ran> \"%~dp0ran\"\r\n";
  standIn("powershell", marker);
  t.file("cwd/powershell.cmd", "@" + marker);
  t.file("cwd/powershell.bat", "@" + marker);
  const std::string here = std::filesystem::current_path().string();
  ASSERT_TRUE(SetCurrentDirectoryW(widen(t.sub("cwd")).c_str()));
  EXPECT_OK(makeShortcuts("dravenhold-recomp", {"C:\\recomp\\dravenhold-recomp\\Dravenhold (recomp).cmd"}).error);
  std::string out;
  EXPECT_OK(dialog.output(out));
  SetCurrentDirectoryW(widen(here).c_str());
  EXPECT_EQ(record("ran"), "");
  EXPECT_EQ(slurp(paths::join({t.path(), "cwd", "ran"})), "");
}

TEST_F(StandIns, ShortcutsGoThroughPowerShellWithTheTargets) {
  const std::string ps = standIn("powershell", "set TARGETS> \"%~dp0targets\"\r\nset TARGET_CMD> \"%~dp0cmd\"\r\n"
                                               "set TARNWICK_TEST_ARGS=%1 %2\r\nset TARNWICK_TEST_ARGS> \"%~dp0args\"\r\n");
  ScopedEnv stale{{"TARGETS", "stale"}};
  const std::vector<std::string> launchers = {"C:\\recomp\\dravenhold-recomp\\Dravenhold (recomp).cmd",
                                             "C:\\recomp\\dravenhold-recomp\\Dravenhold Classic (recomp).cmd"};
  Shortcuts made = makeShortcutsWith(ps, launchers);
  EXPECT_OK(made.error);
  EXPECT_EQ(made.places, ShortcutPlaces::kDesktop);
  EXPECT_EQ(record("targets"), "TARGETS=" + launchers[0] + "|" + launchers[1]);
  EXPECT_EQ(record("cmd"), "TARGET_CMD=" + term::systemCmd());  // each shortcut's target
  EXPECT_EQ(record("args"), "TARNWICK_TEST_ARGS=-NoProfile -Command");
}

// A shortcut cannot carry a variable of ours: cmd would expand a % in the
// path in the user's environment. Refused, before any shortcut is made.
TEST_F(StandIns, ShortcutsRefuseALauncherWithAPercentSign) {
  const std::string ps = standIn("powershell", "echo ran> \"%~dp0ran\"\r\n");
  const std::string odd = "C:\\recomp\\100%PATH%\\dravenhold-recomp\\Dravenhold (recomp).cmd";
  Shortcuts made = makeShortcutsWith(ps, {"C:\\recomp\\dravenhold-recomp\\Other (recomp).cmd", odd});
  EXPECT_EQ(made.error.text(),
            "cmd.exe would read the % in a launcher's path as a variable: " + odd + ". Choose a build folder without one.");
  EXPECT_EQ(record("ran"), "");
}

// Without a desktop folder the script makes them in the Start menu and
// says so; it names each shortcut it saved.
TEST_F(StandIns, ShortcutsWithoutADesktopGoToTheStartMenu) {
  const std::string ps = standIn("powershell", "echo made C:\\Menu\\Dravenhold (recomp).lnk\r\necho menu\r\n");
  Shortcuts made = makeShortcutsWith(ps, {"C:\\recomp\\dravenhold-recomp\\Dravenhold (recomp).cmd"});
  EXPECT_OK(made.error);
  EXPECT_EQ(made.places, ShortcutPlaces::kStartMenu);
  EXPECT_EQ(made.made, std::vector<std::string>{"C:\\Menu\\Dravenhold (recomp).lnk"});
}

// A .lnk is ours while it starts a launcher of the build folder, through
// the system's cmd as makeShortcuts makes it or directly; one changed to
// start something else is not. Made and read by the shell's own objects.
TEST_F(StandIns, AShortcutIsOursWhileItStartsOurLauncher) {
  const std::string folder = t.sub("recomp\\dravenhold-recomp");
  const std::string launcher = paths::join({folder, "Dravenhold (recomp).cmd"});
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  auto save = [&](const std::string& name, const std::string& target, const std::string& args) {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    const std::string p = paths::join({t.path(), name});
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))) &&
              SUCCEEDED(link->SetPath(widen(target).c_str())) && SUCCEEDED(link->SetArguments(widen(args).c_str())) &&
              SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Save(widen(p).c_str(), TRUE));
    if (file) file->Release();
    if (link) link->Release();
    EXPECT_TRUE(ok) << name;
    return p;
  };
  const std::string viaCmd = save("ours.lnk", term::systemCmd(), "/d /v:off /s /c \"\"" + launcher + "\"\"");
  const std::string direct = save("direct.lnk", launcher, "");
  const std::string other = save("other.lnk", term::systemCmd(), "/c start calc");
  const std::string elsewhere = save("elsewhere.lnk", paths::join({t.path(), "Dravenhold (recomp).cmd"}), "");
  const std::string withArgs = save("args.lnk", launcher, "--more");
  CoUninitialize();
  EXPECT_TRUE(isOurShortcut(viaCmd, folder));
  EXPECT_TRUE(isOurShortcut(direct, folder));
  for (const std::string& p : {other, elsewhere, withArgs, paths::join({t.path(), "missing.lnk"})})
    EXPECT_FALSE(isOurShortcut(p, folder)) << p;
}

TEST_F(StandIns, ShortcutsReportAFailingScript) {
  const std::string ps = standIn("powershell", "exit /b 3\r\n");
  Shortcuts made = makeShortcutsWith(ps, {"C:\\recomp\\dravenhold-recomp\\Dravenhold (recomp).cmd"});
  EXPECT_EQ(made.error.text(), "exit status 3");
}

TEST_F(StandIns, TheFolderDialogAnswersThroughTheLaterQueue) {
  term::Cmd dialog;
  ASSERT_TRUE(dialogCommand("The folder Dravenhold is installed in", dialog));
  dialog.name = standIn("powershell", "set PICK_TITLE> \"%~dp0title\"\r\nset TARNWICK_TEST_ARGS=%1 %2 %3\r\n"
                                      "set TARNWICK_TEST_ARGS> \"%~dp0args\"\r\necho C:\\Games\\Dravenhold\\\r\n");
  std::vector<std::string> got;
  ASSERT_OK(pickFolderWith(tasks, dialog, [&](const std::string& p) { later.post([&got, p] { got.push_back(p); }); }));
  for (int i = 0; i < 300 && tasks.running() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::function<void()>> queued = later.takeAll();
  ASSERT_EQ(queued.size(), 1u);
  queued[0]();
  EXPECT_EQ(got, std::vector<std::string>{"C:\\Games\\Dravenhold"});
  EXPECT_EQ(record("title"), "PICK_TITLE=The folder Dravenhold is installed in");
  EXPECT_EQ(record("args"), "TARNWICK_TEST_ARGS=-NoProfile -STA -Command");
}

}  // namespace
