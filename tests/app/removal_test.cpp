// SPDX-License-Identifier: MIT
// Removing a build against real folders: what the plan lists, what goes
// and what stays (the game folder, the user's files, what links lead to,
// shortcuts the user changed), roots where nothing may be removed, and a
// removal stopped half-way that a second one finishes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/removal.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "base/walk.h"
#include "desktop/desktop.h"
#include "desktop/uninstall.h"
#include "downloads/cache.h"
#include "game/launchers.h"
#include "support/links.h"
#include "support/stuck.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <unistd.h>
#endif


namespace recomp::app {
namespace {

using namespace base;

// The last part of "repo" names the build folder under the root, and a source's "dir" the folder
// beside it, here tools. The files made in Home follow these names, so the two have to change
// together.
const char* const kManifest = R"({
    "title": "Dravenhold", "repo": "qorvane/dravenhold-recomp",
    "game": {"name": "Dravenhold", "files": ["System/Dravenhold.exe"]},
    "sources": [{"repo": "qorvane/ferrotool", "ref": "5c1e9a07d3b24f8e6a91c0d7b2e4f68a3d9c1b75", "dir": "tools"}],
    "setup": {"default": ["true"]}, "play": "Dravenhold*(recomp).cmd"
  })";

game::Manifest manifest() {
  game::Manifest m;
  EXPECT_OK(game::decodeManifest(kManifest, m));
  return m;
}

// A home with a build in it: the build folder, the tools' sources, two
// logs of this game and one of another, a file of the user's in the root,
// a kept archive, and the game elsewhere.
struct Home {
  TempDir t;
  std::string home = t.sub("home");
  // Both platforms' variables point at the same folders, so a test can name one cache path for
  // either. This has to be set before the constructor's body runs, because archiveCache() is asked
  // there and must not lead to the tester's own cache.
  ScopedEnv env{{"HOME", home}, {"USERPROFILE", home}, {"XDG_CACHE_HOME", t.sub("cache")},
                {"LOCALAPPDATA", t.path() + "/cache"}, {"XDG_CONFIG_HOME", t.sub("config")}};
  game::Manifest m = manifest();
  std::string root = paths::join({home, "recomp"});
  std::string repo = game::repoDir(m, root);
  std::string game = t.sub("games/Dravenhold");
  game::State st{root, game, "built", {}};

  Home() {
    t.file("games/Dravenhold/System/Dravenhold.exe", "the game");
    t.file("home/recomp/dravenhold-recomp/Dravenhold (recomp).cmd", "@echo play");
    // Large enough to give the plan's sizes and the entry's estimated size a known lower bound.
    t.file("home/recomp/dravenhold-recomp/build/out.bin", std::string(50000, 'b'));
    t.file("home/recomp/tools/setup.ps1", "setup");
    t.file("home/recomp/logs/dravenhold-recomp-20270101-120000.log", "log one");
    t.file("home/recomp/logs/dravenhold-recomp-20270102-120000-2.log", "log two");
    t.file("home/recomp/logs/other-recomp-20270101-120000.log", "another game's log");
    t.file("home/recomp/notes.txt", "the user's own");
    const std::string cache = downloads::archiveCache(m.repo);
    // An empty path would mean that no cache folder is known, and the steps below would have
    // nowhere to write.
    EXPECT_FALSE(cache.empty());
    EXPECT_OK(makeDirs(cache));
    EXPECT_OK(writeFile(paths::join({cache, downloads::archiveName("qorvane/ferrotool", std::string(40, 'a'))}),
                        std::string(3000, 'z'), 0644));
  }
  std::string in(const std::string& rel) const { return paths::join({root, rel}); }
  // Plans and removes in one go with the current m and st, so a test changes st first. The
  // progress must end on the same number of bytes as the result, and that is checked for refused
  // and stopped removals as well.
  RemovalResult remove() {
    RemovalProgress p;
    RemovalResult r = removeBuild(m, st, p);
    EXPECT_EQ(p.get().first, r.freed);
    return r;
  }
  // What stays of every build: the user's file, the other game's log, the game.
  void expectOthersWhole() const {
    EXPECT_EQ(slurp(in("notes.txt")), "the user's own");
    EXPECT_EQ(slurp(in("logs/other-recomp-20270101-120000.log")), "another game's log");
    EXPECT_EQ(slurp(paths::join({game, "System", "Dravenhold.exe"})), "the game");
    // The root is not removed even when the build is gone, since the user's notes are still in it.
    EXPECT_TRUE(isDir(root));
  }
};

// Home is a base so that tests can use its members directly. RemovalTrees does without this class
// and makes a new Home for each of its cases.
class Removal : public ::testing::Test, public Home {};

TEST_F(Removal, ThePlanListsWhatGoesWithItsSize) {
  const RemovalPlan plan = planRemoval(m, st);
  ASSERT_EQ(plan.refused.english(), "");
  std::vector<std::pair<RemovalKind, std::string>> got;
  for (const RemovalItem& i : plan.items) {
    // An item with a reason in kept is listed but stays; an empty one means that it goes.
    EXPECT_EQ(i.kept, "") << i.path;
    got.push_back({i.kind, i.path});
  }
  // The order counts, as the removal goes through the items in turn: the test of a failure
  // half-way relies on tools coming after the build folder. The logs item names the whole folder,
  // though only this game's logs in it go.
  const std::vector<std::pair<RemovalKind, std::string>> want = {
      {RemovalKind::kBuildFolder, repo},
      {RemovalKind::kSources, in("tools")},
      {RemovalKind::kLogs, in("logs")},
      {RemovalKind::kArchives, downloads::archiveCache(m.repo)},
  };
  EXPECT_EQ(got, want);
  // A lower bound: the 50000 bytes of out.bin, to which the small launcher adds its own.
  EXPECT_GE(plan.items[0].bytes, 50000u);
  EXPECT_GE(plan.items[3].bytes, 3000u);
  EXPECT_EQ(plan.bytes(), plan.items[0].bytes + plan.items[1].bytes + plan.items[2].bytes + plan.items[3].bytes);
  EXPECT_TRUE(plan.any());
  EXPECT_EQ(plan.gameKept, "");

  RemovalResult r = remove();
  ASSERT_OK(r.error);
  EXPECT_TRUE(r.began);
  // With nothing in the way, what was announced is exactly what is freed.
  EXPECT_EQ(r.freed, plan.bytes());
  EXPECT_FALSE(pathExists(repo));
  EXPECT_FALSE(pathExists(in("tools")));
  EXPECT_FALSE(pathExists(in("logs/dravenhold-recomp-20270101-120000.log")));
  EXPECT_FALSE(pathExists(downloads::archiveCache(m.repo)));
  // The removal takes this lock itself, as the last test shows, and must not leave its file in the
  // user's folder.
  EXPECT_FALSE(pathExists(in("build.lock")));
  expectOthersWhole();
  EXPECT_FALSE(planRemoval(m, st).any()) << "nothing is left to remove";
  EXPECT_OK(remove().error) << "removing again finds nothing to do";
}

// A table of trees: each must keep what is not ours.
TEST(RemovalTrees, KeepWhatIsNotOurs) {
  struct Case {
    const char* what;
    // Changes the home before the plan is made, both its files and, where needed, its state.
    std::function<bool(Home&)> make;  // false: this system makes no such link
    // Gets the plan as it was before the removal together with the result, since a plan made
    // afterwards would no longer list what went.
    std::function<void(Home&, const RemovalPlan&, const RemovalResult&)> check;
  };
  const Case cases[] = {
      {"a link in the build folder to a folder outside, with files",
       [](Home& h) {
         // The file lies outside the root. A removal that followed the link would delete it.
         h.t.file("outside/kept/a.txt", "outside");
         return makeLink(h.t.path() + "/outside/kept", paths::join({h.repo, "linked"}), true);
       },
       [](Home& h, const RemovalPlan&, const RemovalResult& r) {
         EXPECT_EQ(slurp(h.t.path() + "/outside/kept/a.txt"), "outside");
         if (underWine()) {
           EXPECT_TRUE(r.error) << "Wine opens the link only as what it leads to: it stays";
         } else {
           EXPECT_OK(r.error);
           EXPECT_FALSE(pathExists(h.repo));
         }
       }},
      {"a link in the build folder to a file outside",
       [](Home& h) {
         h.t.file("outside/kept.txt", "outside");
         return makeLink(h.t.path() + "/outside/kept.txt", paths::join({h.repo, "linked.txt"}), false);
       },
       [](Home& h, const RemovalPlan&, const RemovalResult&) {
         EXPECT_EQ(slurp(h.t.path() + "/outside/kept.txt"), "outside");
       }},
      {"the game folder inside the build folder",
       [](Home& h) {
         // Both the state and h.game have to move: the first is what the removal goes by, the
         // second is where expectOthersWhole() looks for the game.
         h.game = paths::join({h.repo, "game"});
         h.st.game = h.game;
         h.t.file("home/recomp/dravenhold-recomp/game/System/Dravenhold.exe", "the game");
         return true;
       },
       [](Home& h, const RemovalPlan& plan, const RemovalResult& r) {
         ASSERT_OK(r.error);
         EXPECT_EQ(plan.gameKept, "Your game folder " + h.game + " is inside the build folder: it stays.");
         // The build folder itself has to stay as the parent of the game folder, but nothing else
         // in it may.
         std::vector<DirEntry> left = listDir(h.repo);
         ASSERT_EQ(left.size(), 1u);
         EXPECT_EQ(left[0].name, "game");
       }},
      {"the build folder a link to a folder outside",
       [](Home& h) {
         h.t.file("outside/elsewhere/a.txt", "outside");
         TreeSize s;
         // The real build folder goes first, to free its name for the link. removeTree() gives an
         // error or nothing, hence the negation: the link is made only if the folder went.
         return !removeTree(h.root, "dravenhold-recomp", {}, s) &&
                makeLink(h.t.path() + "/outside/elsewhere", h.repo, true);
       },
       [](Home& h, const RemovalPlan& plan, const RemovalResult& r) {
         ASSERT_OK(r.error);
         // Only this item is held back. The tools beside it are still removed, and the removal
         // counts as a success.
         EXPECT_EQ(plan.items.at(0).kept, h.repo + " stays: it is a link, not the folder this installer made.");
         EXPECT_EQ(slurp(h.t.path() + "/outside/elsewhere/a.txt"), "outside");
         EXPECT_FALSE(pathExists(h.in("tools")));
       }},
#ifndef _WIN32
      // (The .lnk files of Windows: tests/desktop/desktop_windows_test.cpp.)
      {"a shortcut still ours and one the user changed",
       [](Home& h) {
         const std::string launcher = paths::join({h.repo, "Dravenhold (recomp).cmd"});
         const std::string entry = desktop::desktopEntry(launcher);
         // Three shortcuts in the state: one as the installer writes it, one whose Exec line
         // starts another program, and one whose file does not exist.
         h.st.shortcuts = {h.t.file("home/apps/ours.desktop", entry),
                           h.t.file("home/apps/changed.desktop", replaceAll(entry, "Exec=/bin/sh", "Exec=/usr/bin/x")),
                           h.t.path() + "/home/apps/gone.desktop"};
         return true;
       },
       [](Home& h, const RemovalPlan& plan, const RemovalResult& r) {
         ASSERT_OK(r.error);
         EXPECT_FALSE(pathExists(h.st.shortcuts[0]));
         EXPECT_TRUE(pathExists(h.st.shortcuts[1]));
         std::vector<std::pair<std::string, std::string>> shortcuts;  // path, why it stays
         // The missing shortcut is not listed at all, while the changed one is listed with the
         // reason why it stays.
         for (const RemovalItem& i : plan.items)
           if (i.kind == RemovalKind::kShortcut) shortcuts.push_back({i.path, i.kept});
         const std::vector<std::pair<std::string, std::string>> want = {
             {h.st.shortcuts[0], ""},
             {h.st.shortcuts[1], h.st.shortcuts[1] + " stays: it no longer starts this build."}};
         EXPECT_EQ(shortcuts, want);
         // Empty although the changed shortcut is still there: one kept on purpose does not count
         // as left over.
         EXPECT_EQ(r.shortcutsLeft, std::vector<std::string>{});
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Home h;
    if (!c.make(h)) {
      std::printf("skipped %s: this system makes no such link for us\n", c.what);
      // Goes on with the next case instead of skipping the test, so the cases that need no link
      // still run.
      continue;
    }
    // Made before remove(), which plans again by itself.
    const RemovalPlan plan = planRemoval(h.m, h.st);
    const RemovalResult r = h.remove();
    h.expectOthersWhole();
    c.check(h, plan, r);
  }
}

// Nothing at all goes when the root is missing from the state, a disk's
// root, the home folder itself, a system folder or another's folder.
TEST_F(Removal, RefusesRootsWhereNothingMayGo) {
  // Each folder tried as a root below gets a build folder with a file in it where the test can
  // make one, so a refusal that failed would show as a missing file.
  const std::string openRoot = t.sub("open");
  t.file("open/dravenhold-recomp/x.txt", "x");
  letEveryoneIn(openRoot);
  t.file("home/dravenhold-recomp/x.txt", "in the home folder");
  // On Windows the first three characters of the home's path are its drive, as in C:\, cleaned to
  // the form the message uses.
  const std::string disk = kWindows ? paths::clean(home.substr(0, 3)) : "/";
  struct Case {
    std::string root, refused;
  } cases[] = {
      {"", "No build folder is known: nothing is removed."},
      {"recomp", "recomp is not a full path: nothing in it is removed."},
      {disk, disk + " is the root of a disk: nothing in it is removed."},
      {home, home + " is your home folder: nothing in it is removed."},
      {openRoot, openRoot + " can be changed by other users of this computer: nothing in it is removed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    st.root = c.root;
    const RemovalPlan plan = planRemoval(m, st);
    EXPECT_EQ(plan.refused.english(), c.refused);
    EXPECT_TRUE(plan.items.empty());
    EXPECT_FALSE(plan.any());
    // The refusal does not depend on the caller having looked at the plan: remove() comes to the
    // same text by itself and does not begin.
    const RemovalResult r = remove();
    EXPECT_EQ(r.error.text(), c.refused);
    EXPECT_FALSE(r.began);
  }
#ifndef _WIN32
  // Another user's folder, as only root can make one.
  if (::geteuid() == 0) {
    const std::string theirs = t.sub("theirs");
    t.file("theirs/dravenhold-recomp/x.txt", "theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    st.root = theirs;
    EXPECT_EQ(planRemoval(m, st).refused.english(),
              theirs + " can be changed by other users of this computer: nothing in it is removed.");
    EXPECT_EQ(remove().error.text(), planRemoval(m, st).refused.english());
    EXPECT_EQ(slurp(paths::join({theirs, "dravenhold-recomp", "x.txt"})), "theirs");
  }
#endif
  // Folders that do not exist on this machine are passed over. For the others only the plan is
  // made, and remove() is not called on them.
  for (const SystemFolder& s : systemFolders()) {
    if (!isDir(s.path)) continue;
    st.root = s.path;
    EXPECT_EQ(planRemoval(m, st).refused.english(), s.path + " is a system folder: nothing in it is removed.");
  }
  EXPECT_EQ(slurp(paths::join({home, "dravenhold-recomp", "x.txt"})), "in the home folder");
  EXPECT_EQ(slurp(paths::join({openRoot, "dravenhold-recomp", "x.txt"})), "x");
  // The archives lie outside the root, yet a refused root keeps them as well: a refusal covers the
  // whole removal, not just what is in the folder.
  EXPECT_TRUE(pathExists(downloads::archiveCache(m.repo)));
}

// Something that cannot go stops the removal with its path; the state keeps
// what was not removed, and a second removal finishes.
TEST_F(Removal, AFailureHalfWayNamesTheFileAndASecondRemovalFinishes) {
  // Deep in the build folder, the first item of the plan, so that the sources, logs and archives
  // are still to come when the removal stops.
  const std::string stuck = t.file("home/recomp/dravenhold-recomp/build/stuck.bin", "in use");
  Stuck held(stuck);
  if (!held.held()) GTEST_SKIP() << "no file here can be made one that cannot be removed";
  RemovalResult r = remove();
  EXPECT_TRUE(r.began);
  // The system's own reason follows the colon and differs between systems, so only the start of
  // the text is compared.
  EXPECT_EQ(r.error.text().rfind("Could not remove " + stuck + ": ", 0), 0u) << r.error.text();
  EXPECT_EQ(slurp(stuck), "in use");
  EXPECT_TRUE(pathExists(in("tools"))) << "what comes after it is still there";
  held.release();
  // Runs with the same state as before. The second removal plans from what is on disk now, and
  // needs no record of how far the first one came.
  r = remove();
  ASSERT_OK(r.error);
  EXPECT_FALSE(pathExists(repo));
  EXPECT_FALSE(pathExists(in("tools")));
  expectOthersWhole();
}

// Windows: a build leaves its entry in Apps & features (Wine's registry),
// pointing at the installer's copy, and the removal takes both away.
TEST_F(Removal, TheEntryInAppsAndFeatures) {
  const std::string key = desktop::installEntryKey(m.name());
  ASSERT_OK(recordInstall(m, st));
  // Where the system has no such entries, recordInstall() still succeeds but leaves nothing to be
  // found.
  if (!desktop::kHasInstallEntries) {
    EXPECT_FALSE(desktop::hasInstallEntry(key));
    return;
  }
  ASSERT_TRUE(desktop::hasInstallEntry(key));
  const std::string copy = desktop::uninstallerPath(m.name());
  // The copy lies in the cache folder, outside the build folder, so removing the build folder does
  // not take away the program that the entry starts.
  EXPECT_EQ(copy, paths::join({t.path(), "cache", "tarnwick", "uninstall", "dravenhold-recomp-installer.exe"}));
  EXPECT_TRUE(fileExists(copy));
#ifdef _WIN32
  auto value = [&](const wchar_t* name) {
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    const std::wstring at = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + widen(key);
    return RegGetValueW(HKEY_CURRENT_USER, at.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) ? "<none>"
                                                                                                : narrow(buf);
  };
  EXPECT_EQ(value(L"DisplayName"), "Dravenhold (recomp)");
  EXPECT_EQ(value(L"Publisher"), "qorvane");
  EXPECT_EQ(value(L"InstallLocation"), repo);
  EXPECT_EQ(value(L"DisplayIcon"), copy + ",0");
  // The path is quoted because it may hold spaces. The quiet form adds -yes, which goes only with
  // -remove.
  EXPECT_EQ(value(L"UninstallString"), "\"" + copy + "\" -remove");
  EXPECT_EQ(value(L"QuietUninstallString"), "\"" + copy + "\" -remove -yes");
  DWORD kb = 0, size = sizeof kb;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER,
                         (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + widen(key)).c_str(),
                         L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &kb, &size),
            ERROR_SUCCESS);
  // The value counts in units of 1024 bytes. The build folder's 50010 bytes and the 5 of the tools
  // come to 48.8 of them, so 49 is reached by rounding up.
  EXPECT_GE(kb, 49u) << "the build folder's 50 000 bytes and the tools'";
#endif
  const RemovalPlan plan = planRemoval(m, st);
  ASSERT_FALSE(plan.items.empty());
  // The entry comes last. A removal that stops earlier leaves it in place, and the user can start
  // it again from there.
  EXPECT_EQ(plan.items.back().kind, RemovalKind::kEntry);
  EXPECT_EQ(plan.items.back().path, "Dravenhold (recomp)");
  ASSERT_OK(remove().error);
  EXPECT_FALSE(desktop::hasInstallEntry(key));
  EXPECT_FALSE(pathExists(copy));
}

// Through the window: -remove opens the screen, the measuring and the
// removal run in tasks, and the start screen says what was freed.
TEST_F(Removal, ThroughTheWindow) {
  std::unique_ptr<App> a;
  ASSERT_OK(newAppFrom(kManifest, a));
  // Waits up to 500 times 10 ms, five seconds, for the tasks to end, and then updates once so that
  // the app takes in their results. A failed ASSERT in here leaves only the lambda, not the test.
  auto settle = [&] {
    for (int i = 0; i < 500 && a->tasksRunning() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(a->tasksRunning(), 0u);
    ASSERT_TRUE(a->update());
  };
  // Only notes the wish; the screen opens in the update that follows.
  a->removeOnFirstTick();
  ASSERT_TRUE(a->update());
  EXPECT_EQ(a->flow().screen(), ui::Screen::kRemove);
  // The sizes are measured in a task, so the screen is up before they are known. Nothing can be
  // confirmed until settle() has brought them in.
  EXPECT_EQ(a->view().remove.phase, ui::RemovePhase::kMeasuring);
  settle();
  const ui::View v = a->view();
  EXPECT_EQ(v.remove.phase, ui::RemovePhase::kConfirm);
  // The build folder, the tools, the logs and the archives. No install was recorded here, so there
  // is no fifth row for an entry.
  ASSERT_EQ(v.remove.rows.size(), 4u);
  EXPECT_EQ(v.remove.rows[0].path, repo);
  EXPECT_TRUE(v.remove.canRemove);
  a->flow().remove();
  // remove() has only started the task, and the view tells of it at once. The files are checked
  // after the second settle().
  EXPECT_EQ(a->view().remove.phase, ui::RemovePhase::kRemoving);
  settle();
  EXPECT_EQ(a->flow().screen(), ui::Screen::kStart);
  EXPECT_EQ(a->flow().message().rfind("Removed. ", 0), 0u) << a->flow().message();
  EXPECT_FALSE(pathExists(repo));
  expectOthersWhole();
  // Read back from the file, so the app has saved that nothing is built any more and does not just
  // show it.
  EXPECT_EQ(game::loadState(a->statePath()).built, "");
}

TEST_F(Removal, WaitsForNoBuild) {
  FileLock lock;
  // Holds the lock at the path where a running build would have it. The removal gives up at once
  // with a message instead of waiting, and does so before anything is touched.
  ASSERT_OK(lock.acquire(in("build.lock")));
  RemovalResult r = remove();
  EXPECT_EQ(r.error.text(), "Another build is running in " + root + ".");
  EXPECT_FALSE(r.began);
  EXPECT_TRUE(pathExists(repo));
}

}  // namespace
}  // namespace recomp::app
