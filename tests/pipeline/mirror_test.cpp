// SPDX-License-Identifier: MIT
// A build from a mirror (TARNWICK_ARCHIVE_URL): one over plain http to
// another computer stops the build with a reason that says what to do;
// one in use is named in the build log and on the download line; and an
// address's user and password reach neither the build log nor the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "game/buildinfo.h"
#include "pipeline/build.h"
#include "settle.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace recomp::pipeline {
namespace {

using namespace base;
using game::kCommit;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "setup": {"windows": ["cmd.exe", "/d", "/c", "exit", "0"], "default": ["sh", "-c", "exit 0"]},
  "play": "Skarncliff*(recomp).*"
})";

class Mirror : public ::testing::Test {
 protected:
  TempDir t;
  fake::CodeHost host;
  FreshUser user{t,
                 {{"no_proxy", "127.0.0.1"},
                  {"NO_PROXY", "127.0.0.1"},
                  {"TARNWICK_NET_LIMITS", "connect=5000,stall=5000,retry=10"}}};
  game::State st{t.sub("root"), t.sub("the game"), ""};
  game::Manifest m;
  base::LaterQueue later;
  std::optional<Outcome> outcome;
  base::TaskSet tasks;  // last: its tasks end first

  void SetUp() override { ASSERT_OK(game::decodeManifest(kManifest, m)); }
  void TearDown() override { EXPECT_TRUE(tasks.stopAndWait(std::chrono::seconds(10))); }

  // A whole build with the mirror at base; gives back its log ("" for none).
  std::string build(BuildRun& run, const std::string& base) {
    ScopedEnv mirror{{"TARNWICK_ARCHIVE_URL", base}};
    EXPECT_TRUE(run.start(st, [this](Outcome o) { outcome = o; }));
    EXPECT_TRUE(settled(run, later));
    return run.logPath().empty() ? "" : slurp(run.logPath());
  }
  std::string everything(BuildRun& run, const std::string& log) {
    Progress p = run.progress();
    std::string all = log + p.reason + p.stepText;
    for (const std::string& l : p.lines) all += l + "\n";
    return all;
  }
};

TEST_F(Mirror, AnHttpMirrorElsewhereStopsTheBuild) {
  BuildRun run(m, tasks, later);
  const std::string log = build(run, "http://user:secret@mirror.example.org");
  EXPECT_EQ(outcome, Outcome::stoppedBeforeSetup());
  EXPECT_EQ(run.progress().reason, "TARNWICK_ARCHIVE_URL names http://mirror.example.org, which is not an https "
                                   "address. Set an https address there, or unset it.");
  EXPECT_EQ(everything(run, log).find("secret"), std::string::npos);
}

TEST_F(Mirror, TheMirrorInUseIsNamed) {
  const std::string top = "skarn-recomp-" + kCommit + "/";
  fake::Item data = fake::file(top + "data", std::string(200000, 'x'));
  data.method = 0;  // stored: the archive is as large as its data
  fake::Reply paced{200, fake::buildZip({fake::folder(top), data})};
  paced.bytesPerSecond = 400000;  // half a second: the live line shows
  host.on("/test/skarn-recomp/archive/" + kCommit + ".zip", paced);
  const std::string mirror = host.url().substr(7);  // 127.0.0.1:PORT
  BuildRun run(m, tasks, later);
  std::string live;
  std::thread watch([&] {
    for (int i = 0; i < 500 && live.empty(); i++) {
      std::string s = run.progress().stepText;
      if (s.find(" of ") != std::string::npos) live = s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string log = build(run, "http://someone:s3cret@" + mirror);
  watch.join();
  EXPECT_EQ(outcome, Outcome::exited(0)) << run.progress().reason;
  EXPECT_NE(log.find("Downloading test/skarn-recomp (" + kCommit + ") from " + mirror + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nDownloading test/skarn-recomp from " + mirror + ": "), std::string::npos) << log;
  EXPECT_EQ(live.rfind("Downloading test/skarn-recomp from " + mirror + ": ", 0), 0u) << live;
  EXPECT_EQ(everything(run, log).find("s3cret"), std::string::npos);
}

// An unreachable mirror with a password: the build fails, and its log
// names the address without it.
TEST_F(Mirror, AMirrorsPasswordIsInNoLog) {
  std::string closed;
  {
    fake::CodeHost gone;
    closed = gone.url().substr(7);
  }
  BuildRun run(m, tasks, later);
  const std::string log = build(run, "http://someone:s3cret@" + closed);
  EXPECT_EQ(outcome, Outcome::stoppedBeforeSetup());
  EXPECT_NE(log.find("GET http://" + closed + "/test/skarn-recomp/archive/" + kCommit + ".zip: "), std::string::npos)
      << log;
  const std::string all = everything(run, log) + slurp(t.path() + "/config/tarnwick/launcher.log");
  EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
  EXPECT_EQ(all.find("someone"), std::string::npos) << all;
}

}  // namespace
}  // namespace recomp::pipeline
