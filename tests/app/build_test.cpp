// SPDX-License-Identifier: MIT
// Whole builds against a local code host, with setup scripts served in the
// archive and run in a pseudo terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include "app/app.h"
#include "game/buildinfo.h"
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "downloads/download.h"
#include "pipeline/build.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace recomp::app {
namespace {

using namespace base;
using game::kCommit;
using pipeline::kCancelMessage;
using ui::Screen;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp", "accent": "#336699",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "sources": [{"repo": "test/tools", "ref": "t1", "dir": "tools"}],
  "setup": {"linux": ["sh", "setup.sh", "{game}"], "default": ["false"]},
  "play": "Skarncliff*(recomp).*"
})";

class Build : public ::testing::Test {
 protected:
  TempDir t;
  fake::CodeHost host;
  ScopedEnv env{{"HOME", t.sub("home")},
                {"XDG_CONFIG_HOME", t.sub("config")},
                {"XDG_CACHE_HOME", t.sub("cache")},
                {"TMPDIR", t.sub("tmp")},
                {"TARNWICK_ARCHIVE_URL", host.url()},
                // A stall shows within a second; retries follow at once.
                {"TARNWICK_NET_LIMITS", "connect=5000,stall=1000,retry=10"}};
  const std::string archives = t.path() + "/cache/tarnwick/archives/test_skarn-recomp";
  const std::string mainPath = "/test/skarn-recomp/archive/" + kCommit + ".zip";
  const std::string mainKept = "test_skarn-recomp_" + kCommit + ".zip";
  std::unique_ptr<App> a;

  void SetUp() override { useManifest(kManifest); }

  void useManifest(const std::string& json) {
    ASSERT_OK(newAppFrom(json, a));
    a->st.root = t.sub("my root");
    a->st.game = t.sub("the game");
    t.file("the game/game.bin", "x");
    host.on("/test/tools/archive/t1.zip", {200, fake::buildZip({fake::file("tools-t1/README", "tools\n")})});
  }

  // The main archive with this setup script. An archive of a commit never
  // changes for real, so the one kept from an earlier build goes.
  fake::Reply setupArchive(const std::string& script) {
    std::string top = "skarn-recomp-" + kCommit + "/";
    noteIgnored("test", removeFile(archives + "/" + mainKept));
    return {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", script)})};
  }
  void serveSetup(const std::string& script) { host.on(mainPath, setupArchive(script)); }

  bool building() { return a->run.running(); }

  // Runs what the build task queues, as update does, until its outcome has
  // been handed over.
  void settle() {
    for (int i = 0; i < 3000 && building(); i++) {
      for (auto& fn : a->later.takeAll()) fn();
      if (building()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(building()) << "the build task did not end";
  }

  // Downloads of ours left in the temporary folder or the archive cache.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const DirEntry& e : listDir(t.path() + "/tmp"))
      if (paths::match("recomp-*.zip", e.name)) out.push_back(e.name);
    for (const DirEntry& e : listDir(archives))
      if (paths::match("*.part", e.name)) out.push_back(e.name);
    return out;
  }

  template <class F>
  bool eventually(F cond) {
    for (int i = 0; i < 3000 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
  }

  size_t count(const std::string& text, const std::string& in) {
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) n++;
    return n;
  }

  bool linesContain(const std::string& text) {
    for (const std::string& l : a->run.progress().lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::string diagnostics() { return slurp(t.path() + "/config/tarnwick/launcher.log"); }
  std::string buildDir() { return a->repoDir(); }
};

TEST_F(Build, SucceedsAndRecordsTheBuiltCommit) {
  serveSetup(
      "printf '\\033[1m[1/2] Preparing\\033[0m\\r\\n'\n"
      "printf 'game is %s\\r\\n' \"$1\"\n"
      "printf '[2/2] Making launchers\\r\\n'\n"
      "printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  a->build();
  EXPECT_EQ(a->screen, Screen::kWork);
  settle();
  EXPECT_EQ(a->screen, Screen::kDone);
  EXPECT_EQ(a->run.progress().reason, "");
  EXPECT_EQ(a->launchers, std::vector<std::string>{buildDir() + "/Skarncliff (recomp).sh"});
  EXPECT_EQ(a->run.progress().step, 2);
  EXPECT_EQ(a->run.progress().stepText, "Making launchers");
  EXPECT_TRUE(fileExists(t.path() + "/my root/tools/README"));
  EXPECT_TRUE(linesContain("game is " + a->st.game));

  game::State saved;
  game::decodeState(slurp(a->stPath), saved);
  EXPECT_EQ(saved.built, kCommit);
  EXPECT_EQ(saved.game, a->st.game);

  std::string log = slurp(a->run.logPath());
  EXPECT_EQ(paths::dir(a->run.logPath()), t.path() + "/my root/logs");
  EXPECT_EQ(log.rfind("recomp installer: test/skarn-recomp at " + kCommit + ", linux/", 0), 0u) << log;
  EXPECT_NE(log.find("\ngame: " + a->st.game + "\nbuilding in: " + buildDir() + "\n"), std::string::npos);
  // Each source: its line, then only the final figures of its download.
  EXPECT_NE(log.find("Downloading test/skarn-recomp (" + kCommit + ")\nDownloading test/skarn-recomp: "), std::string::npos)
      << log;
  EXPECT_NE(log.find("/s)\nDownloading test/tools (t1)\nDownloading test/tools: "), std::string::npos) << log;
  EXPECT_EQ(count("Downloading test/skarn-recomp: ", log), 1u) << log;
  EXPECT_EQ(count("Downloading test/tools: ", log), 1u) << log;
  // The main archive is of a commit and is kept; the tools' ref is not.
  std::vector<std::string> kept;
  for (const DirEntry& e : listDir(archives)) kept.push_back(e.name);
  EXPECT_EQ(kept, std::vector<std::string>{mainKept});
  EXPECT_NE(log.find("\n> sh setup.sh " + a->st.game + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[1/2] Preparing\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n== exit code 0 after 0s\n"), std::string::npos) << log;
  EXPECT_NE(diagnostics().find(" setup exit 0:  (its output: " + a->run.logPath() + ")\n"), std::string::npos);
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
      {"exit 0", 0, ""},  // no launcher: still a failure
  };
  for (const Case& c : cases) {
    serveSetup(c.script + "\n");
    a->build();
    settle();
    EXPECT_EQ(a->screen, Screen::kFail) << c.script;
    EXPECT_EQ(a->run.progress().reason, c.reason) << c.script;
    EXPECT_NE(slurp(a->run.logPath()).find("\n== exit code " + std::to_string(c.code) + " after "), std::string::npos);
    EXPECT_NE(diagnostics().find(" setup exit " + std::to_string(c.code) + ": " + c.reason + " (its output: "),
              std::string::npos)
        << c.script;
    EXPECT_EQ(a->st.built, "");
  }
}

TEST_F(Build, ADownloadFailureStopsTheBuild) {
  serveSetup("touch ran\n");
  useManifest(std::string(kManifest).replace(std::string(kManifest).find("\"t1\""), 4, "\"t2\""));
  a->build();
  settle();
  EXPECT_EQ(a->screen, Screen::kFail);
  EXPECT_EQ(a->run.progress().reason, "Could not download test/tools. Check the internet connection and try again.");
  EXPECT_TRUE(linesContain("Downloading test/skarn-recomp ("));
  EXPECT_TRUE(linesContain("Downloading test/tools (t2)"));
  EXPECT_TRUE(linesContain("downloading test/tools: 404 Not Found"));
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
  EXPECT_NE(slurp(a->run.logPath()).find("\n== exit code -1 after "), std::string::npos);
}

TEST_F(Build, NoSetupCommandOrOneThatCannotStart) {
  serveSetup("exit 0\n");
  useManifest(R"({"repo": "test/skarn-recomp", "game": {"files": ["game.bin"]}, "setup": {"plan9": ["x"]}})");
  a->build();
  settle();
  EXPECT_EQ(a->run.progress().reason, "This installer has no setup command for linux.");
  // The download's line, its final figures and the empty current line.
  EXPECT_EQ(a->run.progress().lines.size(), 3u);
  useManifest(R"({"repo": "test/skarn-recomp", "game": {"files": ["game.bin"]},
                  "setup": {"default": ["no-such-setup-program", "{game}"]}})");
  a->build();
  settle();
  EXPECT_EQ(a->screen, Screen::kFail);
  EXPECT_EQ(a->run.progress().reason.rfind("Could not start the setup: ", 0), 0u) << a->run.progress().reason;
  EXPECT_NE(a->run.progress().reason.find("no-such-setup-program"), std::string::npos);
}

TEST_F(Build, NothingHappensWithoutAGameFolder) {
  a->st.game = t.sub("empty");
  a->build();
  EXPECT_EQ(a->screen, Screen::kStart);
  EXPECT_FALSE(building());
  EXPECT_FALSE(isDir(t.path() + "/my root/logs"));
  EXPECT_EQ(host.total(), 0);
}

TEST_F(Build, CancelKillsTheSetupAndRecordsMinusTwo) {
  serveSetup(
      "echo '[1/2] Working'\n"
      "sleep 60 &\n"
      "sh -c 'sleep 60' &\n"
      "wait\n"
      "touch finished\n");
  a->build();
  for (int i = 0; i < 1000 && !linesContain("Working"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(linesContain("Working"));
  std::string firstLog = a->run.logPath();
  a->build();  // refused: the build runs
  EXPECT_EQ(a->run.logPath(), firstLog);
  a->cancel();
  EXPECT_EQ(a->screen, Screen::kStart);
  EXPECT_EQ(a->msg, kCancelMessage);
  settle();
  EXPECT_EQ(a->screen, Screen::kStart);  // a cancelled build changes no screen
  EXPECT_FALSE(fileExists(buildDir() + "/finished"));
  EXPECT_NE(slurp(firstLog).find("\n== exit code -2 after "), std::string::npos);
  EXPECT_NE(diagnostics().find(" setup exit -2: The setup ended with exit code -2. (its output: " + firstLog + ")"),
            std::string::npos)
      << diagnostics();
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool running(int64_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(Build, ClosingKillsTheSetupAndLeavesNoRecordOfAnEnd) {
  serveSetup(
      "echo $$ > setup.pid\n"
      "echo '[1/2] Working'\n"
      "sleep 60 &\n"
      "wait\n");
  a->build();
  for (int i = 0; i < 1000 && !linesContain("Working"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(linesContain("Working"));
  const int64_t setup = std::stoll(slurp(buildDir() + "/setup.pid"));
  ASSERT_TRUE(running(setup));
  const std::string log = a->run.logPath();
  a->in.closed = true;
  EXPECT_FALSE(a->update());  // the setup's tree goes before the loop ends
  EXPECT_FALSE(running(setup));
  EXPECT_TRUE(a->shutdown(std::chrono::seconds(5)));
  EXPECT_EQ(slurp(log).find("== exit code"), std::string::npos) << slurp(log);
  EXPECT_EQ(diagnostics().find("setup exit"), std::string::npos) << diagnostics();
  a.reset();  // the record goes as it is, its tasks ended
}

TEST_F(Build, CancelBeforeTheSetupStartsNothingMore) {
  serveSetup("touch ran\n");
  a->build();
  a->cancel();
  settle();
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
  EXPECT_NE(slurp(a->run.logPath()).find("\n== exit code -2 after "), std::string::npos);
  EXPECT_EQ(a->screen, Screen::kStart);
}

TEST_F(Build, DownloadFiguresShowInTheStepTextAndOnlyTheLastInTheLog) {
  std::string top = "skarn-recomp-" + kCommit + "/";
  std::vector<fake::Item> items{fake::folder(top), fake::file(top + "setup.sh", "exit 0\n"),
                                fake::file(top + "padding", fake::sampleData(600000))};
  items[2].method = 0;  // stored: the archive is as large as its data
  fake::Reply paced{200, fake::buildZip(items)};
  paced.bytesPerSecond = 300000;  // about two seconds
  host.on(mainPath, paced);
  a->build();
  std::string seen;
  ASSERT_TRUE(eventually([&] {
    pipeline::Progress p = a->run.progress();
    if (p.stepText.find(" of ") == std::string::npos) return false;
    seen = p.stepText;
    // The live figures are the current output line too.
    return p.lines.back() == p.stepText;
  }));
  EXPECT_EQ(seen.rfind("Downloading test/skarn-recomp: ", 0), 0u) << seen;
  EXPECT_NE(seen.find(" of " + downloads::sizeText(paced.body.size()) + " ("), std::string::npos) << seen;
  settle();
  EXPECT_EQ(a->run.progress().stepText, pipeline::kFirstStepText);  // the setup printed no step
  std::string log = slurp(a->run.logPath());
  EXPECT_EQ(count("Downloading test/skarn-recomp: ", log), 1u) << log;
  EXPECT_EQ(count("Downloading test/skarn-recomp: ", [&] {
              std::string all;
              for (const std::string& l : a->run.progress().lines) all += l + "\n";
              return all;
            }()),
            1u);
}

TEST_F(Build, ADroppedDownloadIsRetriedAndTheRetryLogged) {
  fake::Reply once = setupArchive("printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  once.cutAfter = once.body.size() / 2;
  once.cutCount = 1;
  once.ranges = true;
  host.on(mainPath, once);
  a->build();
  settle();
  EXPECT_EQ(a->screen, Screen::kDone) << a->run.progress().reason;
  EXPECT_EQ(host.hits(mainPath), 2);
  std::string log = slurp(a->run.logPath());
  EXPECT_NE(log.find("\nThe download of test/skarn-recomp broke off ("), std::string::npos) << log;
  EXPECT_NE(log.find("; trying again in 0.01 s (1 of 3)\nDownloading test/skarn-recomp: "), std::string::npos) << log;
  EXPECT_TRUE(linesContain("The download of test/skarn-recomp broke off ("));
}

TEST_F(Build, AStalledDownloadFailsAndSaysSo) {
  fake::Reply silent = setupArchive("touch ran\n");
  silent.stall = true;
  host.on(mainPath, silent);
  a->build();
  settle();
  host.release();
  EXPECT_EQ(a->screen, Screen::kFail);
  EXPECT_EQ(a->run.progress().reason,
            "Could not download test/skarn-recomp. Check the internet connection and try again.");
  EXPECT_NE(slurp(a->run.logPath()).find("the transfer stalled: less than 1 KB/s over 1 s\n"), std::string::npos)
      << slurp(a->run.logPath());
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
  a->build();
  ASSERT_TRUE(eventually([&] { return host.sent(mainPath) >= 100000 && leftovers().size() == 1; }));
  a->cancel();
  settle();
  EXPECT_EQ(a->screen, Screen::kStart);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(listDir(archives).empty());
  EXPECT_NE(slurp(a->run.logPath()).find("\n== exit code -2 after "), std::string::npos);
}

TEST_F(Build, ClosingDuringADownloadRemovesTheTemporaryArchive) {
  serveSetup("touch ran\n");
  // The tools' ref is no commit: their archive goes to the temporary folder.
  const std::string tools = "/test/tools/archive/t1.zip";
  fake::Reply stuck{200, fake::buildZip({fake::file("tools-t1/README", fake::sampleData(300000))})};
  stuck.stallAfter = 100000;
  host.on(tools, stuck);
  ScopedEnv slow{{"TARNWICK_NET_LIMITS", "stall=60000"}};
  a->build();
  // The file is made when the client has the head, which may come after
  // the server has sent the bytes.
  ASSERT_TRUE(eventually([&] { return host.sent(tools) >= 100000 && leftovers().size() == 1; }));
  const std::string log = a->run.logPath();
  a->in.closed = true;
  EXPECT_FALSE(a->update());
  EXPECT_TRUE(a->shutdown(std::chrono::seconds(5)));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(slurp(log).find("== exit code"), std::string::npos) << slurp(log);
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
  a.reset();
}

TEST_F(Build, ABuildAgainUsesTheKeptArchiveAndSuccessDropsOthers) {
  serveSetup("printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  const std::string older = archives + "/test_skarn-recomp_" + std::string(40, 'a') + ".zip";
  const std::string otherRepo = archives + "/test_other_" + std::string(40, 'b') + ".zip";
  a->build();
  settle();
  ASSERT_EQ(a->screen, Screen::kDone) << a->run.progress().reason;
  t.file("cache/tarnwick/archives/test_skarn-recomp/" + paths::base(older), "old");
  t.file("cache/tarnwick/archives/test_skarn-recomp/" + paths::base(otherRepo), "other");
  // Another game's installer keeps its archives beside ours.
  const std::string otherGame = t.file("cache/tarnwick/archives/test_another-game/test_another-game_" +
                                       std::string(40, 'c') + ".zip", "theirs");

  a->build();
  settle();
  EXPECT_EQ(a->screen, Screen::kDone) << a->run.progress().reason;
  EXPECT_EQ(host.hits(mainPath), 1);
  EXPECT_EQ(host.hits("/test/tools/archive/t1.zip"), 2);  // a branch or tag is fetched each time
  EXPECT_TRUE(linesContain("Using the archive of test/skarn-recomp downloaded before ("));
  EXPECT_TRUE(fileExists(archives + "/" + mainKept));
  EXPECT_FALSE(fileExists(older));
  EXPECT_FALSE(fileExists(otherRepo));
  EXPECT_TRUE(fileExists(otherGame));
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
    a->st.root = root;
    a->build();
    settle();
    EXPECT_EQ(a->screen, Screen::kFail);
    const std::string reason = a->run.progress().reason;
    EXPECT_EQ(reason.rfind("Could not write the sources into " + root + "/skarn-recomp: ", 0), 0u) << reason;
    EXPECT_EQ(reason.back(), '.');
    EXPECT_TRUE(leftovers().empty());
  }
}

}  // namespace
}  // namespace recomp::app
