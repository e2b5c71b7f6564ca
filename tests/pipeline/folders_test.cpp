// SPDX-License-Identifier: MIT
// What a build checks before it writes anything: that the folders it
// writes in are the user's own, and that no other build runs in the same
// folder. Whole builds against the local code host, on every system: the
// setup is a script of the system's shell that leaves a mark when it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "game/buildinfo.h"
#include "game/launchers.h"
#include "pipeline/build.h"
#include "settle.h"
#include "support/codehost.h"
#include "support/owners.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace recomp::pipeline {
namespace {

using namespace base;
using game::kCommit;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp", "accent": "#336699",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "setup": {"windows": ["cmd.exe", "/d", "/c", "setup.cmd"], "default": ["sh", "setup.sh"]},
  "play": "Skarncliff*(recomp).*"
})";

// The setup of the archive, and the one planted before a build: each
// leaves a file named ran in the build folder.
const char* kSetupSh = "echo ran > ran\n";
const char* kSetupCmd = "@echo ran> ran\r\n";

#ifndef _WIN32
void giveAway(const std::string& p) {
  ASSERT_EQ(::chown(p.c_str(), nobody(), gid_t(-1)), 0) << p;
}
#endif

class Folders : public ::testing::Test {
 protected:
  TempDir t;
  fake::CodeHost host;
  FreshUser user{t,
                 {{"TARNWICK_ARCHIVE_URL", host.url()}, {"TARNWICK_NET_LIMITS", "connect=5000,stall=60000,retry=10"}}};
  const std::string mainPath = "/test/skarn-recomp/archive/" + kCommit + ".zip";
  game::State st{t.sub("my root"), t.sub("the game"), ""};
  game::Manifest m;
  base::LaterQueue later;
  std::vector<std::pair<const BuildRun*, Outcome>> outcomes;  // handed over, in order
  // Last, so it is destroyed first: the builds' tasks end before the rest.
  base::TaskSet tasks;

  void SetUp() override {
    ASSERT_OK(game::decodeManifest(kManifest, m));
    std::string top = "skarn-recomp-" + kCommit + "/";
    host.on(mainPath, {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", kSetupSh),
                                            fake::file(top + "setup.cmd", kSetupCmd)})});
  }
  void TearDown() override { EXPECT_TRUE(tasks.stopAndWait(std::chrono::seconds(10))); }

  bool start(BuildRun& run) {
    return run.start(st, [this, &run](Outcome o) { outcomes.emplace_back(&run, o); });
  }

  // Runs what the build tasks queue, as the UI thread's ticks do, until
  // run's outcome has been handed over; returns it.
  std::optional<Outcome> settle(BuildRun& run) {
    EXPECT_TRUE(settled(run, later)) << "the build task did not end";
    for (auto it = outcomes.rbegin(); it != outcomes.rend(); ++it)
      if (it->first == &run) return it->second;
    return std::nullopt;
  }

  std::string buildDir() { return game::repoDir(m, st.root); }

  void checkRefused(bool asRoot);

  // A working copy planted in the build folder: its .git makes a build
  // skip the download and run the setup found there.
  void plant() {
    ASSERT_OK(makeDirs(paths::join({buildDir(), ".git"})));
    ASSERT_OK(writeFile(paths::join({buildDir(), "setup.sh"}), kSetupSh, 0755));
    ASSERT_OK(writeFile(paths::join({buildDir(), "setup.cmd"}), kSetupCmd, 0644));
  }
};

// Folders that others could change are refused, whatever the .git in them
// says: the planted setup never runs, nothing is downloaded, and nothing is
// written there (no build log either). Runs the rows that need root
// (asRoot) or those that do not.
void Folders::checkRefused(bool asRoot) {
  struct Case {
    const char* what;
    bool asRoot;  // only root can give a folder away
    // Makes st.root (under top) as the case has it; gives back the folder
    // the reason names.
    std::function<std::string(const std::string& top)> make;
  };
  const Case cases[] = {
      {"a root everyone may write", false,
       [&](const std::string& top) {
         st.root = paths::join({top, "open"});
         EXPECT_OK(makeDirs(st.root));
         plant();
         letEveryoneIn(st.root);
         return st.root;
       }},
      {"a root in a folder everyone may write", false,
       [&](const std::string& top) {
         const std::string open = paths::join({top, "open"});
         st.root = paths::join({open, "root"});
         EXPECT_OK(makeDirs(st.root));
         plant();
         letEveryoneIn(open);
         return open;
       }},
      {"a build folder everyone may write", false,
       [&](const std::string& top) {
         st.root = paths::join({top, "root"});
         plant();
         letEveryoneIn(buildDir());
         return buildDir();
       }},
#ifndef _WIN32
      {"a root of another user's", true,
       [&](const std::string& top) {
         st.root = paths::join({top, "theirs"});
         plant();
         giveAway(st.root);
         return st.root;
       }},
      {"a build folder of another user's", true,
       [&](const std::string& top) {
         st.root = paths::join({top, "root"});
         plant();
         giveAway(buildDir());
         return buildDir();
       }},
#endif
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (c.asRoot != asRoot) continue;
    SCOPED_TRACE(c.what);
    ran++;
    TempDir top;
    const std::string named = c.make(top.path());
    BuildRun run(m, tasks, later);
    ASSERT_TRUE(start(run));
    EXPECT_EQ(settle(run), Outcome::stoppedBeforeSetup());
    EXPECT_EQ(run.progress().reason,
              named + " can be changed by other users of this computer. Choose a folder of your own.");
    EXPECT_FALSE(pathExists(paths::join({buildDir(), "ran"}))) << "the planted setup ran";
    EXPECT_FALSE(pathExists(paths::join({st.root, "logs"})));
    EXPECT_EQ(run.logPath(), "") << "no log to offer";
    EXPECT_EQ(host.total(), 0);
  }
  EXPECT_GT(ran, 0);
}

TEST_F(Folders, FoldersOthersCanWriteAreRefused) { checkRefused(false); }

TEST_F(Folders, FoldersOfAnotherUserAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "no test can give a folder another owner on Windows (the rule is checked in Ownership.TheRuleOnDescriptors)";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  checkRefused(true);
#endif
}

// The same planted folders, the user's own: the .git is honoured and the
// setup found there runs. (What the refusals above keep from running.)
TEST_F(Folders, AFolderOfOnesOwnIsBuiltIn) {
  std::vector<std::pair<const char*, std::string>> cases = {{"a folder of one's own", "root"}};
#ifndef _WIN32
  // The system's temporary folder is such a one: others may add to it, but
  // only its owner may remove or rename what is in it.
  cases.push_back({"one's own in a sticky folder everyone may write", "sticky/root"});
#endif
  for (const auto& [what, rel] : cases) {
    SCOPED_TRACE(what);
    TempDir top;
#ifndef _WIN32
    ASSERT_OK(makeDirs(top.path() + "/sticky"));
    ASSERT_EQ(::chmod((top.path() + "/sticky").c_str(), 01777), 0);
#endif
    st.root = paths::join({top.path(), rel});
    plant();
    BuildRun run(m, tasks, later);
    ASSERT_TRUE(start(run));
    EXPECT_EQ(settle(run), Outcome::exited(0)) << run.progress().reason;
    EXPECT_EQ(slurp(paths::join({buildDir(), "ran"})).substr(0, 3), "ran");
    EXPECT_EQ(host.total(), 0) << "a working copy is not downloaded";
    EXPECT_NE(slurp(run.logPath()).find("\n== exit code 0 after "), std::string::npos);
  }
}

// Two builds into one folder at once (two installers, or two copies of
// one): the second is refused while the first runs; once the first has
// ended, the folder is free again.
TEST_F(Folders, TwoBuildsInOneFolderAtOnce) {
  fake::Reply held{200, fake::buildZip({fake::folder("skarn-recomp-x/"), fake::file("skarn-recomp-x/setup.sh", kSetupSh),
                                        fake::file("skarn-recomp-x/setup.cmd", kSetupCmd)})};
  held.stall = true;
  host.on(mainPath, held);
  BuildRun first(m, tasks, later), second(m, tasks, later);
  ASSERT_TRUE(start(first));
  // The first has locked the folder once it asks for its source.
  for (int i = 0; i < 3000 && host.hits(mainPath) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(host.hits(mainPath), 1);
  ASSERT_TRUE(start(second));
  EXPECT_EQ(settle(second), Outcome::stoppedBeforeSetup());
  EXPECT_EQ(second.progress().reason, "Another build is running in " + st.root + ".");
  EXPECT_EQ(second.logPath(), "") << "no log to offer";
  EXPECT_EQ(host.hits(mainPath), 1) << "the second downloaded nothing";
  EXPECT_TRUE(first.running());

  first.cancel();
  host.release();
  EXPECT_EQ(settle(first), Outcome::cancelled());
  host.on(mainPath, {200, held.body});
  ASSERT_TRUE(start(second));
  EXPECT_EQ(settle(second), Outcome::exited(0)) << second.progress().reason;
  EXPECT_EQ(slurp(paths::join({buildDir(), "ran"})).substr(0, 3), "ran");
}

}  // namespace
}  // namespace recomp::pipeline
