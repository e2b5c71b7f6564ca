// SPDX-License-Identifier: MIT
// An installer killed alone (a crash, a kill of its process) while its
// setup has children: the setup's leader ends with it, and what else of
// the setup still runs (a child in a session of its own, which no hangup
// reaches) is ended by the next build in the folder before it writes, found
// by the marker every process of a build carries. Linux (the installer is
// tests/app/build_child; Windows' job is tested in tests/term).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "game/buildinfo.h"
#include "pipeline/build.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"
#include "term/term.h"
#include "ticks.h"

namespace recomp::app {
namespace {

using namespace base;
using game::kCommit;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "setup": {"linux": ["sh", "setup.sh"]},
  "play": "Skarncliff*(recomp).*"
})";

// The first run leaves a tree and waits to be killed; the next one makes a
// launcher and leaves one process behind as it ends. Each process in a
// session of its own writes its id once it is there.
const char* kSetup =
    "if [ -e ran-once ]; then\n"
    "  setsid sh -c 'echo $$ > left.pid; exec sleep 60' &\n"
    "  while [ ! -s left.pid ]; do sleep 0.01; done\n"
    "  printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n"
    "  exit 0\n"
    "fi\n"
    "touch ran-once\n"
    "sleep 60 & echo $! > group.pid\n"
    "setsid sh -c 'echo $$ > session.pid; exec sleep 60' &\n"
    "while [ ! -s session.pid ]; do sleep 0.01; done\n"
    "echo $$ > leader.pid\n"
    "touch ready\n"
    "sleep 60\n";

// How long a process is waited for to start or to end.
constexpr std::chrono::seconds kWait{10};

TEST(Orphans, TheNextBuildEndsWhatAKilledInstallersSetupLeft) {
  TempDir t;
  fake::CodeHost host;
  FreshUser user{t, {{"TARNWICK_ARCHIVE_URL", host.url()}}};
  const std::string top = "skarn-recomp-" + kCommit + "/";
  host.on("/test/skarn-recomp/archive/" + kCommit + ".zip",
          {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", kSetup)})});
  const std::string game = t.sub("the game");
  t.file("the game/game.bin", "x");
  const std::string repo = t.path() + "/home/recomp/skarn-recomp";
  auto pidIn = [&](const char* name) { return std::stoll(slurp(repo + "/" + name)); };

  std::unique_ptr<term::Child> installer;
  ASSERT_OK(term::command(BINARY_DIR "/tests/app/build_child", {t.file("manifest.json", kManifest), game})
                .start(installer));
  ASSERT_TRUE(eventually([&] { return fileExists(repo + "/ready"); }, kWait)) << "the setup did not start";
  const int64_t leader = pidIn("leader.pid"), group = pidIn("group.pid"), session = pidIn("session.pid");
  for (int64_t id : {leader, group, session}) ASSERT_TRUE(processRunning(id)) << id;
  EXPECT_NE(slurp("/proc/" + std::to_string(session) + "/environ").find(std::string(pipeline::kRunMarker) + "="),
            std::string::npos)
      << "the setup's processes carry the build's marker";

  ASSERT_EQ(::kill(pid_t(installer->pid), SIGKILL), 0);
  EXPECT_TRUE(installer->wait());
  EXPECT_TRUE(eventually([&] { return !processRunning(leader); }, kWait)) << "the setup's leader outlived its installer";
  ASSERT_TRUE(processRunning(session)) << "nothing was left for the next build to end";

  // A process of a build in another folder is not this folder's business.
  std::unique_ptr<term::Child> stranger;
  term::Cmd other = term::command("sleep", {"60"});
  other.env = {{pipeline::kRunMarker, std::string(16, '0') + "-" + std::string(16, '1')}};
  ASSERT_OK(other.start(stranger));

  std::unique_ptr<App> a;
  ASSERT_OK(newAppFrom(kManifest, a));
  a->flow().folderChosen(Folder::kGame, game);
  a->flow().build();
  ASSERT_NO_FATAL_FAILURE(tickUntilBuilt(*a));
  ASSERT_EQ(a->flow().screen(), ui::Screen::kDone) << a->buildRun().progress().reason;
  for (int64_t id : {leader, group, session}) EXPECT_FALSE(processRunning(id)) << id << " is left";
  const std::string log = slurp(a->buildRun().logPath());
  const size_t ended = log.find(" an earlier build in " + repo + " left running.\n");
  EXPECT_NE(ended, std::string::npos) << log;
  EXPECT_EQ(log.rfind("\nEnded ", ended), log.rfind('\n', ended)) << log;
  // What the setup left as it ended went before the build's end.
  EXPECT_FALSE(processRunning(pidIn("left.pid")));
  EXPECT_NE(log.find("\nEnded 1 process the setup left running.\n"), std::string::npos) << log;
  EXPECT_TRUE(processRunning(stranger->pid));
  term::killTree(stranger->pid);
  (void)stranger->wait();
}

}  // namespace
}  // namespace recomp::app
