// Whole builds against a local code host, with setup scripts served in the
// archive and run in a pseudo terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/app.h"
#include "core/files.h"
#include "core/paths.h"
#include "pipeline/build.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace {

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
    ASSERT_FALSE(newAppFrom(json, a));
    a->st.Root = t.sub("my root");
    a->st.Game = t.sub("the game");
    t.file("the game/game.bin", "x");
    host.on("/test/tools/archive/t1.zip", {200, fake::buildZip({fake::file("tools-t1/README", "tools\n")})});
  }

  void serveSetup(const std::string& script) {
    std::string top = "skarn-recomp-" + commit + "/";
    host.on("/test/skarn-recomp/archive/" + commit + ".zip",
            {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", script)})});
  }

  bool building() {
    std::lock_guard<std::mutex> lock(a->mu);
    return a->building;
  }

  // Waits for the build task to end, then runs what it queued, as Update does.
  void settle() {
    for (int i = 0; i < 3000 && building(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(building()) << "the build task did not end";
    std::vector<std::function<void()>> run;
    {
      std::lock_guard<std::mutex> lock(a->mu);
      run.swap(a->later);
    }
    for (auto& fn : run) fn();
  }

  bool linesContain(const std::string& text) {
    std::lock_guard<std::mutex> lock(a->mu);
    for (const std::string& l : a->lines)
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
  EXPECT_EQ(a->scr, scWork);
  settle();
  EXPECT_EQ(a->scr, scDone);
  EXPECT_EQ(a->reason, "");
  EXPECT_EQ(a->launchers, std::vector<std::string>{buildDir() + "/Skarncliff (recomp).sh"});
  EXPECT_EQ(a->step, 2);
  EXPECT_EQ(a->stepText, "Making launchers");
  EXPECT_TRUE(fileExists(t.path() + "/my root/tools/README"));
  EXPECT_TRUE(linesContain("game is " + a->st.Game));

  state saved;
  decodeState(slurp(a->stPath), saved);
  EXPECT_EQ(saved.Built, commit);
  EXPECT_EQ(saved.Game, a->st.Game);

  std::string log = slurp(a->logPath);
  EXPECT_EQ(paths::dir(a->logPath), t.path() + "/my root/logs");
  EXPECT_EQ(log.rfind("recomp installer: test/skarn-recomp at " + commit + ", linux/", 0), 0u) << log;
  EXPECT_NE(log.find("\ngame: " + a->st.Game + "\nbuilding in: " + buildDir() + "\n"), std::string::npos);
  EXPECT_NE(log.find("Downloading test/skarn-recomp (" + commit + ")\nDownloading test/tools (t1)\n"),
            std::string::npos);
  EXPECT_NE(log.find("\n> sh setup.sh " + a->st.Game + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[1/2] Preparing\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n== exit code 0 after 0s\n"), std::string::npos) << log;
  EXPECT_NE(diagnostics().find(" setup exit 0:  (its output: " + a->logPath + ")\n"), std::string::npos);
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
    EXPECT_EQ(a->scr, scFail) << c.script;
    EXPECT_EQ(a->reason, c.reason) << c.script;
    EXPECT_NE(slurp(a->logPath).find("\n== exit code " + std::to_string(c.code) + " after "), std::string::npos);
    EXPECT_NE(diagnostics().find(" setup exit " + std::to_string(c.code) + ": " + c.reason + " (its output: "),
              std::string::npos)
        << c.script;
    EXPECT_EQ(a->st.Built, "");
  }
}

TEST_F(Build, ADownloadFailureStopsTheBuild) {
  serveSetup("touch ran\n");
  useManifest(std::string(kManifest).replace(std::string(kManifest).find("\"t1\""), 4, "\"t2\""));
  a->build();
  settle();
  EXPECT_EQ(a->scr, scFail);
  EXPECT_EQ(a->reason, "Could not download test/tools. Check the internet connection and try again.");
  EXPECT_TRUE(linesContain("Downloading test/skarn-recomp ("));
  EXPECT_TRUE(linesContain("Downloading test/tools (t2)"));
  EXPECT_TRUE(linesContain("downloading test/tools: 404 Not Found"));
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
  EXPECT_NE(slurp(a->logPath).find("\n== exit code -1 after "), std::string::npos);
}

TEST_F(Build, NoSetupCommandOrOneThatCannotStart) {
  serveSetup("exit 0\n");
  useManifest(R"({"repo": "test/skarn-recomp", "game": {"files": ["game.bin"]}, "setup": {"plan9": ["x"]}})");
  a->build();
  settle();
  EXPECT_EQ(a->reason, "This installer has no setup command for linux.");
  EXPECT_EQ(a->lines.size(), 2u);  // the download line and the empty current line
  useManifest(R"({"repo": "test/skarn-recomp", "game": {"files": ["game.bin"]},
                  "setup": {"default": ["no-such-setup-program", "{game}"]}})");
  a->build();
  settle();
  EXPECT_EQ(a->scr, scFail);
  EXPECT_EQ(a->reason.rfind("Could not start the setup: ", 0), 0u) << a->reason;
  EXPECT_NE(a->reason.find("no-such-setup-program"), std::string::npos);
}

TEST_F(Build, NothingHappensWithoutAGameFolder) {
  a->st.Game = t.sub("empty");
  a->build();
  EXPECT_EQ(a->scr, scStart);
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
  std::string firstLog = a->logPath;
  a->build();  // refused: the build runs
  EXPECT_EQ(a->logPath, firstLog);
  a->cancel();
  EXPECT_EQ(a->scr, scStart);
  EXPECT_EQ(a->msg, kCancelMessage);
  settle();
  EXPECT_EQ(a->scr, scStart);  // a cancelled build changes no screen
  EXPECT_FALSE(fileExists(buildDir() + "/finished"));
  EXPECT_NE(slurp(firstLog).find("\n== exit code -2 after "), std::string::npos);
  EXPECT_NE(diagnostics().find(" setup exit -2: The setup ended with exit code -2. (its output: " + firstLog + ")"),
            std::string::npos)
      << diagnostics();
}

TEST_F(Build, CancelBeforeTheSetupStartsNothingMore) {
  serveSetup("touch ran\n");
  a->build();
  a->cancel();
  settle();
  EXPECT_FALSE(fileExists(buildDir() + "/ran"));
  EXPECT_NE(slurp(a->logPath).find("\n== exit code -2 after "), std::string::npos);
  EXPECT_EQ(a->scr, scStart);
}

}  // namespace
