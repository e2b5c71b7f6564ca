// SPDX-License-Identifier: MIT
// Whole builds against a local code host, with setup scripts served in the
// archive and run in a pseudo terminal; the outcome arrives through the
// later queue, which the test runs as the UI thread's ticks would.
#include "pipeline/build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "downloads/download.h"
#include "downloads/hosts.h"
#include "game/buildinfo.h"
#include "game/launchers.h"
#include "pipeline/buildtest.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace recomp::pipeline {
namespace {

using namespace base;
using game::kCommit;

using namespace buildtest;

TEST_F(Build, Succeeds) {
  serveSetup(
      "printf '\\033[1m[1/2] Preparing\\033[0m\\r\\n'\n"
      "printf 'game is %s\\r\\n' \"$1\"\n"
      "printf '[2/2] Making launchers\\r\\n'\n"
      "printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  ASSERT_TRUE(start());
  EXPECT_TRUE(run->running());
  EXPECT_EQ(settle(), Outcome::exited(0));
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(reason(), "");
  EXPECT_EQ(run->progress().step, 2);
  EXPECT_EQ(run->progress().stepText, "Making launchers");
  EXPECT_TRUE(fileExists(t.path() + "/my root/tools/README"));
  EXPECT_TRUE(fileExists(buildDir() + "/Skarncliff (recomp).sh"));
  EXPECT_TRUE(linesContain("game is " + st.game));

  std::string log = slurp(run->logPath());
  EXPECT_EQ(paths::dir(run->logPath()), t.path() + "/my root/logs");
  EXPECT_EQ(log.rfind("recomp installer: test/skarn-recomp at " + kCommit + ", linux/", 0), 0u) << log;
  EXPECT_NE(log.find("\ngame: " + st.game + "\nbuilding in: " + buildDir() + "\n"), std::string::npos);
  // Each source: its line, then only the final figures of its download.
  EXPECT_NE(log.find("Downloading test/skarn-recomp (" + kCommit + ")\nDownloading test/skarn-recomp: "), std::string::npos)
      << log;
  EXPECT_NE(log.find("/s)\nDownloading test/tools (t1)\nDownloading test/tools: "), std::string::npos) << log;
  EXPECT_EQ(count("Downloading test/skarn-recomp: ", log), 1u) << log;
  EXPECT_EQ(count("Downloading test/tools: ", log), 1u) << log;
  // The main archive is of a commit and is kept; the tools' ref is not.
  std::vector<std::string> kept;
  for (const DirEntry& e : listDir(archives)) kept.push_back(e.name);
  EXPECT_EQ(kept, (std::vector<std::string>{mainKept, mainKept + ".sha256"}));
  EXPECT_NE(log.find("\n> sh setup.sh " + st.game + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[1/2] Preparing\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n== exit code 0 after 0s\n"), std::string::npos) << log;
  EXPECT_NE(diagnostics().find(" setup exit 0:  (its output: " + run->logPath() + ")\n"), std::string::npos);
}

TEST_F(Build, TheReasonComesFromTheSetup) {
  struct Case {
    std::string script;
    int64_t code;
    std::string reason;
  } cases[] = {
      {"echo 'Setup stopped: old'; echo 'Setup stopped:  missing tools  '; exit 1", 1, "Missing tools"},
      {"echo 'Setup stopped:'; exit 1", 1, "The setup ended with exit code 1."},
      {"exit 5", 5, "The setup ended with exit code 5."},
      {"echo 'Setup stopped: \xc3\xa9" "chec'; exit 2", 2, "\xc3\x89" "chec"},
      {"exit 0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    serveSetup(c.script + "\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(settle(), Outcome::exited(c.code));
    EXPECT_EQ(reason(), c.reason);
    EXPECT_NE(slurp(run->logPath()).find("\n== exit code " + std::to_string(c.code) + " after "), std::string::npos);
    EXPECT_NE(diagnostics().find(" setup exit " + std::to_string(c.code) + ": " + c.reason + " (its output: "),
              std::string::npos);
  }
}

TEST_F(Build, ADownloadFailureStopsTheBuild) {
  serveSetup("touch ran\n");
  useManifest(std::string(kManifest).replace(std::string(kManifest).find("\"t1\""), 4, "\"t2\""));
  ASSERT_TRUE(start());
  EXPECT_EQ(settle(), Outcome::stoppedBeforeSetup());
  EXPECT_EQ(reason(), "Could not download test/tools. Check the internet connection and try again.");
  EXPECT_TRUE(linesContain("Downloading test/skarn-recomp ("));
  EXPECT_TRUE(linesContain("Downloading test/tools (t2)"));
  EXPECT_TRUE(linesContain("downloading test/tools: 404 Not Found"));
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
  EXPECT_NE(slurp(run->logPath()).find("\n== exit code -1 after "), std::string::npos);
}

TEST_F(Build, NoSetupCommandOrOneThatCannotStart) {
  serveSetup("exit 0\n");
  useManifest(R"({"repo": "test/skarn-recomp", "game": {"files": ["game.bin"]}, "setup": {"plan9": ["x"]}})");
  ASSERT_TRUE(start());
  EXPECT_EQ(settle(), Outcome::stoppedBeforeSetup());
  EXPECT_EQ(reason(), "This installer has no setup command for linux.");
  // The download's line, its final figures and the empty current line.
  EXPECT_EQ(run->progress().lines.size(), 3u);
  useManifest(R"({"repo": "test/skarn-recomp", "game": {"files": ["game.bin"]},
                  "setup": {"default": ["no-such-setup-program", "{game}"]}})");
  ASSERT_TRUE(start());
  EXPECT_EQ(settle(), Outcome::stoppedBeforeSetup());
  EXPECT_EQ(reason().rfind("Could not start the setup: ", 0), 0u) << reason();
  EXPECT_NE(reason().find("no-such-setup-program"), std::string::npos);
}

TEST_F(Build, CancelKillsTheSetupAndRecordsMinusTwo) {
  serveSetup(
      "echo '[1/2] Working'\n"
      "sleep 60 &\n"
      "sh -c 'sleep 60' &\n"
      "wait\n"
      "touch finished\n");
  ASSERT_TRUE(start());
  ASSERT_TRUE(eventually([&] { return linesContain("Working"); }, kWait));
  std::string firstLog = run->logPath();
  EXPECT_FALSE(start()) << "refused: the build runs";
  EXPECT_EQ(run->logPath(), firstLog);
  run->cancel();
  EXPECT_EQ(settle(), Outcome::cancelled());
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(fileExists(buildDir() + "/finished"));
  EXPECT_NE(slurp(firstLog).find("\n== exit code -2 after "), std::string::npos);
  EXPECT_NE(diagnostics().find(" setup exit -2: cancelled (its output: " + firstLog + ")"),
            std::string::npos)
      << diagnostics();
}

TEST_F(Build, AbandonKillsTheSetupAndLeavesNoRecordOfAnEnd) {
  serveSetup(
      "echo $$ > setup.pid\n"
      "echo '[1/2] Working'\n"
      "sleep 60 &\n"
      "wait\n");
  ASSERT_TRUE(start());
  ASSERT_TRUE(eventually([&] { return linesContain("Working"); }, kWait));
  const int64_t setup = std::stoll(slurp(buildDir() + "/setup.pid"));
  ASSERT_TRUE(processRunning(setup));
  const std::string log = run->logPath();
  run->abandon();
  EXPECT_FALSE(processRunning(setup)) << "the tree is gone when abandon returns";
  EXPECT_TRUE(tasks.stopAndWait(std::chrono::seconds(5)));
  for (auto& fn : later.takeAll()) fn();
  EXPECT_TRUE(outcomes.empty()) << "no outcome is handed over";
  EXPECT_EQ(slurp(log).find("== exit code"), std::string::npos) << slurp(log);
  EXPECT_EQ(diagnostics().find("setup exit"), std::string::npos) << diagnostics();
}

TEST_F(Build, CancelBeforeTheSetupStartsNothingMore) {
  serveSetup("touch ran\n");
  ASSERT_TRUE(start());
  run->cancel();
  EXPECT_EQ(settle(), Outcome::cancelled());
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
  EXPECT_NE(slurp(run->logPath()).find("\n== exit code -2 after "), std::string::npos);
}

TEST_F(Build, DownloadFiguresShowInTheStepTextAndOnlyTheLastInTheLog) {
  std::string top = "skarn-recomp-" + kCommit + "/";
  std::vector<fake::Item> items{fake::folder(top), fake::file(top + "setup.sh", "exit 0\n"),
                                fake::file(top + "padding", fake::sampleData(600000))};
  items[2].method = 0;  // stored: the archive is as large as its data
  fake::Reply paced{200, fake::buildZip(items)};
  paced.bytesPerSecond = 300000;  // about two seconds
  host.on(mainPath, paced);
  ASSERT_TRUE(start());
  std::string seen;
  ASSERT_TRUE(eventually([&] {
    Progress p = run->progress();
    if (p.stepText.find(" of ") == std::string::npos) return false;
    seen = p.stepText;
    // The live figures are the current output line too.
    return p.lines.back() == p.stepText;
  }, kWait));
  EXPECT_EQ(seen.rfind("Downloading test/skarn-recomp: ", 0), 0u) << seen;
  EXPECT_NE(seen.find(" of " + downloads::sizeText(paced.body.size()) + " ("), std::string::npos) << seen;
  settle();
  EXPECT_EQ(run->progress().stepText, kSetupStepText);  // the sources in place, the setup printed no step
  std::string log = slurp(run->logPath());
  EXPECT_EQ(count("Downloading test/skarn-recomp: ", log), 1u) << log;
  std::string all;
  for (const std::string& l : run->progress().lines) all += l + "\n";
  EXPECT_EQ(count("Downloading test/skarn-recomp: ", all), 1u);
}

TEST_F(Build, ADroppedDownloadIsRetriedAndTheRetryLogged) {
  fake::Reply once = setupArchive("printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  once.cutAfter = once.body.size() / 2;
  once.cutCount = 1;
  once.ranges = true;
  host.on(mainPath, once);
  ASSERT_TRUE(start());
  EXPECT_EQ(settle(), Outcome::exited(0)) << reason();
  EXPECT_EQ(host.hits(mainPath), 2);
  std::string log = slurp(run->logPath());
  EXPECT_NE(log.find("\nThe download of test/skarn-recomp broke off ("), std::string::npos) << log;
  EXPECT_NE(log.find("; trying again in 0.01 s (1 of 3)\nDownloading test/skarn-recomp: "), std::string::npos) << log;
  EXPECT_TRUE(linesContain("The download of test/skarn-recomp broke off ("));
}

TEST_F(Build, AStalledDownloadFailsAndSaysSo) {
  fake::Reply silent = setupArchive("touch ran\n");
  silent.stall = true;
  host.on(mainPath, silent);
  ASSERT_TRUE(start());
  EXPECT_EQ(settle(), Outcome::stoppedBeforeSetup());
  host.release();
  EXPECT_EQ(reason(), "Could not download test/skarn-recomp. Check the internet connection and try again.");
  EXPECT_NE(slurp(run->logPath()).find("the transfer stalled: less than 1 KB/s over 1 s\n"), std::string::npos)
      << slurp(run->logPath());
  EXPECT_EQ(host.hits(mainPath), 1);  // a stall is not retried
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
}

TEST_F(Build, ACancelDuringADownloadEndsItAndLeavesNoFile) {
  fake::Reply stuck = setupArchive("touch ran\n");
  stuck.body += std::string(200000, 'x');  // read past the archive's own bytes
  stuck.stallAfter = 100000;
  host.on(mainPath, stuck);
  ScopedEnv slow{{"TARNWICK_NET_LIMITS", "stall=60000"}};
  ASSERT_TRUE(start());
  ASSERT_TRUE(eventually([&] { return host.sent(mainPath) >= 100000 && leftovers().size() == 1; }, kWait));
  run->cancel();
  EXPECT_EQ(settle(), Outcome::cancelled());
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(listDir(archives).empty());
  EXPECT_NE(slurp(run->logPath()).find("\n== exit code -2 after "), std::string::npos);
}

TEST_F(Build, AbandonDuringADownloadRemovesTheTemporaryArchive) {
  serveSetup("touch ran\n");
  // The tools' ref is no commit: their archive goes to the temporary folder.
  const std::string tools = "/test/tools/archive/t1.zip";
  fake::Reply stuck{200, fake::buildZip({fake::file("tools-t1/README", fake::sampleData(300000))})};
  stuck.stallAfter = 100000;
  host.on(tools, stuck);
  ScopedEnv slow{{"TARNWICK_NET_LIMITS", "stall=60000"}};
  ASSERT_TRUE(start());
  // The file is made when the client has the head, which may come after
  // the server has sent the bytes.
  ASSERT_TRUE(eventually([&] { return host.sent(tools) >= 100000 && leftovers().size() == 1; }, kWait));
  const std::string log = run->logPath();
  run->abandon();
  EXPECT_TRUE(tasks.stopAndWait(std::chrono::seconds(5)));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(slurp(log).find("== exit code"), std::string::npos) << slurp(log);
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
}

TEST_F(Build, ABuildAgainUsesTheKeptArchiveAndSuccessDropsOthers) {
  serveSetup("printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  const std::string older = archives + "/test_skarn-recomp_" + std::string(40, 'a') + ".zip";
  const std::string otherRepo = archives + "/test_other_" + std::string(40, 'b') + ".zip";
  ASSERT_TRUE(start());
  ASSERT_EQ(settle(), Outcome::exited(0)) << reason();
  t.file("cache/tarnwick/archives/test_skarn-recomp/" + paths::base(older), "old");
  t.file("cache/tarnwick/archives/test_skarn-recomp/" + paths::base(otherRepo), "other");
  // Another game's installer keeps its archives beside ours.
  const std::string otherGame = t.file("cache/tarnwick/archives/test_another-game/test_another-game_" +
                                       std::string(40, 'c') + ".zip", "theirs");

  ASSERT_TRUE(start());
  EXPECT_EQ(settle(), Outcome::exited(0)) << reason();
  EXPECT_EQ(host.hits(mainPath), 1);
  EXPECT_EQ(host.hits("/test/tools/archive/t1.zip"), 2);  // a branch or tag is fetched each time
  EXPECT_TRUE(linesContain("Using the archive of test/skarn-recomp downloaded before ("));
  EXPECT_TRUE(fileExists(archives + "/" + mainKept));
  EXPECT_FALSE(fileExists(older));
  EXPECT_FALSE(fileExists(otherRepo));
  EXPECT_TRUE(fileExists(otherGame));
}

TEST_F(Build, AProxyThatAsksForASignInIsNamedInTheReason) {
  serveSetup("touch ran\n");
  fake::CodeHost proxy;
  proxy.on(mainPath, {407, "sign in first"});
  ScopedEnv viaProxy{{"http_proxy", proxy.url()}, {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt},
                     {"all_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt}};
  ASSERT_TRUE(start());
  EXPECT_EQ(settle(), Outcome::stoppedBeforeSetup());
  EXPECT_EQ(reason(),
            "The proxy 127.0.0.1 asks for a sign-in. Check the user name and password in the proxy settings and try again.");
  EXPECT_EQ(proxy.hits(mainPath), 1);  // a sign-in is not retried
  EXPECT_EQ(host.hits(mainPath), 0);
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
}

TEST_F(Build, SourcesThatCannotBeWrittenAreNotANetworkFailure) {
  serveSetup("touch ran\n");
  t.file("a file", "in the way");
  const std::pair<const char*, std::string> cases[] = {
      {"a root under a file", t.path() + "/a file/root"},
      {"a name too long", t.path() + "/" + std::string(300, 'n')},
      {"a read-only root", t.sub("read-only")},
  };
  for (const auto& [what, root] : cases) {
    SCOPED_TRACE(what);
    if (std::string(what) == "a read-only root") {
      ASSERT_OK(setMode(root, 0555));
      if (geteuid() == 0) continue;  // permissions do not bind root
    }
    st.root = root;
    ASSERT_TRUE(start());
    EXPECT_EQ(settle(), Outcome::stoppedBeforeSetup());
    EXPECT_EQ(reason().rfind("Could not write the sources into " + root + "/skarn-recomp: ", 0), 0u) << reason();
    EXPECT_EQ(reason().back(), '.');
    EXPECT_TRUE(leftovers().empty());
  }
}

// The UI thread copies the progress while the task writes output: each copy
// is whole, and nothing races (the tsan preset checks).
TEST(BuildProgress, OutputWrittenWhileTheUiInspects) {
  game::Manifest m;
  base::TaskSet tasks;
  base::LaterQueue later;
  BuildRun run(m, tasks, later);
  std::atomic<bool> stop{false};
  std::thread task([&] {
    for (int i = 0; i < 200; i++) run.writeOutput("[" + std::to_string(i + 1) + "/200] line\n", nullptr);
    stop = true;
  });
  int64_t last = 0;
  while (!stop) {
    run.inspect([&](const Progress& p) {
      EXPECT_GE(p.step, last);
      EXPECT_EQ(p.steps, p.step == 0 ? 0 : 200);
      last = p.step;
    });
  }
  task.join();
  EXPECT_EQ(run.progress().step, 200);
  EXPECT_EQ(run.progress().lines.size(), 201u);
}

}  // namespace
}  // namespace recomp::pipeline
