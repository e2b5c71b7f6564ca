// SPDX-License-Identifier: MIT
// Whole builds against a local code host, with setup scripts served in the
// archive and run in a pseudo terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "game/buildinfo.h"
#include "base/files.h"
#include "base/paths.h"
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
                {"TMPDIR", t.sub("tmp")},
                {"TARNWICK_ARCHIVE_URL", host.url()}};
  std::unique_ptr<App> a;

  void SetUp() override { useManifest(kManifest); }

  void useManifest(const std::string& json) {
    ASSERT_OK(newAppFrom(json, a));
    a->st.root = t.sub("my root");
    a->st.game = t.sub("the game");
    t.file("the game/game.bin", "x");
    host.on("/test/tools/archive/t1.zip", {200, fake::buildZip({fake::file("tools-t1/README", "tools\n")})});
  }

  void serveSetup(const std::string& script) {
    std::string top = "skarn-recomp-" + kCommit + "/";
    host.on("/test/skarn-recomp/archive/" + kCommit + ".zip",
            {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", script)})});
  }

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
  EXPECT_NE(log.find("Downloading test/skarn-recomp (" + kCommit + ")\nDownloading test/tools (t1)\n"),
            std::string::npos);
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
  EXPECT_EQ(a->run.progress().lines.size(), 2u);  // the download line and the empty current line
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

}  // namespace
}  // namespace recomp::app
