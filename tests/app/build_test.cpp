// SPDX-License-Identifier: MIT
// Builds through App against a local code host: what the flow asks for is
// carried out (the state saved, the build started, its outcome handed
// back), and closing kills the setup. BuildRun itself is tested in
// tests/pipeline; the screens' answers to each outcome in flow_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "game/buildinfo.h"
#include "game/state.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"
#include "ticks.h"

namespace recomp::app {
namespace {

using namespace base;
using game::kCommit;
using ui::Screen;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp", "accent": "#336699",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "sources": [],
  "setup": {"linux": ["sh", "setup.sh", "{game}"], "default": ["false"]},
  "play": "Skarncliff*(recomp).*"
})";

class Build : public ::testing::Test {
 protected:
  TempDir t;
  fake::CodeHost host;
  FreshUser user{t, {{"TARNWICK_ARCHIVE_URL", host.url()}}};
  std::unique_ptr<App> a;
  std::string game = t.sub("the game");

  void SetUp() override {
    t.file("the game/game.bin", "x");
    ASSERT_OK(newAppFrom(kManifest, a));
    a->flow().folderChosen(Folder::kGame, game);
    ASSERT_EQ(a->flow().state().game, game);
  }
  void serveSetup(const std::string& script) {
    std::string top = "skarn-recomp-" + kCommit + "/";
    host.on("/test/skarn-recomp/archive/" + kCommit + ".zip",
            {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", script)})});
  }
  // Ticks as the window's loop does until the build's outcome is in.
  void settle() {
    ASSERT_NO_FATAL_FAILURE(tickUntilBuilt(*a));
    ASSERT_FALSE(a->buildRun().running()) << "the build task did not end";
  }
  bool linesContain(const std::string& text) {
    for (const std::string& l : a->buildRun().progress().lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  game::State saved() {
    game::State s;
    game::decodeState(slurp(a->statePath()), s);
    return s;
  }
};

TEST_F(Build, ASuccessShowsTheLaunchersAndSavesTheBuiltCommit) {
  serveSetup("printf 'game is %s\\r\\n' \"$1\"\nprintf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  a->flow().build();
  EXPECT_EQ(a->flow().screen(), Screen::kWork);
  EXPECT_EQ(saved().game, game) << "saved before the build starts";
  EXPECT_EQ(saved().built, "");
  settle();
  EXPECT_EQ(a->flow().screen(), Screen::kDone) << a->buildRun().progress().reason;
  EXPECT_TRUE(linesContain("game is " + game));
  EXPECT_EQ(a->flow().launchers(), std::vector<std::string>{a->flow().repoDir() + "/Skarncliff (recomp).sh"});
  EXPECT_EQ(saved().built, kCommit);
  EXPECT_EQ(saved().game, game);
}

// A root chosen that others can write is refused by the build's checks and
// never saved: the next start does not look there. One of one's own is
// saved once the checks pass, before the setup ends.
TEST_F(Build, TheRootIsSavedOnlyOnceTheChecksPass) {
  serveSetup("sleep 1\nprintf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  const std::string before = a->flow().state().root, open = t.sub("open");
  letEveryoneIn(open);
  a->flow().folderChosen(Folder::kRoot, open);
  a->flow().build();
  settle();
  EXPECT_EQ(a->view().reason, foreignFolderText(open));
  EXPECT_EQ(saved().root, before);
  EXPECT_EQ(saved().game, game);

  const std::string mine = t.sub("mine");
  a->flow().showStart();
  a->flow().folderChosen(Folder::kRoot, mine);
  a->flow().build();
  EXPECT_EQ(saved().root, before) << "saved before the checks";
  for (int i = 0; i < 300 && saved().root != mine; i++) {
    ASSERT_TRUE(a->update());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(saved().root, mine);
  EXPECT_TRUE(a->buildRun().running()) << "saved while the setup still runs";
  settle();
  EXPECT_EQ(a->flow().screen(), Screen::kDone) << a->buildRun().progress().reason;
  EXPECT_EQ(saved().root, mine);
}

TEST_F(Build, AFailureShowsTheReason) {
  serveSetup("echo 'Setup stopped: missing tools'; exit 1\n");
  a->flow().build();
  settle();
  EXPECT_EQ(a->flow().screen(), Screen::kFail);
  EXPECT_EQ(a->view().reason, "Missing tools");
  EXPECT_TRUE(a->view().hasLog);
  EXPECT_EQ(saved().built, "");
}

// A build folder named like a pattern is that folder: its launcher is found
// and a look-alike elsewhere is not; a setup that leaves none says so.
TEST_F(Build, ABuildFolderNamedLikeAPattern) {
  const std::string root = t.sub("[Games]");
  t.file("a/skarn-recomp/Skarncliff (recomp).sh", "echo decoy\n");  // "[Games]" read as a class matches "a"
  a->flow().folderChosen(Folder::kRoot, root);
  const std::string repo = root + "/skarn-recomp";
  ASSERT_EQ(a->flow().repoDir(), repo);

  // One archive for both builds (it is cached): the game folder says whether to make a launcher.
  serveSetup("if [ -e \"$1/make-one\" ]; then printf 'echo play\\n' > 'Skarncliff (recomp).sh'; fi\nexit 0\n");
  a->flow().build();
  settle();
  EXPECT_EQ(a->flow().screen(), Screen::kFail);
  EXPECT_EQ(a->view().reason, "The setup finished, but made no launcher matching Skarncliff*(recomp).* in " + repo + ".");
  EXPECT_EQ(saved().built, "");

  t.file("the game/make-one");
  a->flow().build();
  settle();
  EXPECT_EQ(a->flow().screen(), Screen::kDone) << a->buildRun().progress().reason;
  EXPECT_EQ(a->flow().launchers(), std::vector<std::string>{repo + "/Skarncliff (recomp).sh"});
}

TEST_F(Build, NothingHappensWithoutAGameFolder) {
  ASSERT_OK(removeFile(game + "/game.bin"));
  a->flow().build();
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_FALSE(a->buildRun().running());
  EXPECT_FALSE(isDir(a->flow().state().root + "/logs"));
  EXPECT_FALSE(fileExists(a->statePath()));
  EXPECT_EQ(host.total(), 0);
}

TEST_F(Build, CancelGoesBackAtOnceAndTheOutcomeChangesNoScreen) {
  serveSetup("echo '[1/2] Working'\nsleep 60 &\nwait\ntouch finished\n");
  a->flow().build();
  ASSERT_TRUE(eventually([&] { return linesContain("Working"); }, std::chrono::seconds(10)));
  a->flow().cancel();
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_EQ(a->flow().message(), pipeline::kCancelMessage);
  settle();
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_FALSE(fileExists(a->flow().repoDir() + "/finished"));
}

TEST_F(Build, ClosingKillsTheSetupBeforeTheLoopEnds) {
  serveSetup("echo $$ > setup.pid\necho '[1/2] Working'\nsleep 60 &\nwait\n");
  a->flow().build();
  ASSERT_TRUE(eventually([&] { return linesContain("Working"); }, std::chrono::seconds(10)));
  const int64_t setup = std::stoll(slurp(a->flow().repoDir() + "/setup.pid"));
  ASSERT_TRUE(processRunning(setup));
  const std::string log = a->buildRun().logPath();
  a->input().closed = true;
  EXPECT_FALSE(a->update());  // the setup's tree goes before the loop ends
  EXPECT_FALSE(processRunning(setup));
  EXPECT_TRUE(a->shutdown(std::chrono::seconds(5)));
  EXPECT_EQ(a->tasksRunning(), 0u);
  EXPECT_EQ(slurp(log).find("== exit code"), std::string::npos) << slurp(log);
  a.reset();  // the record goes as it is, its tasks ended
}

}  // namespace
}  // namespace recomp::app
