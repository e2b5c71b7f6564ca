// SPDX-License-Identifier: MIT
// What the tests of whole builds share: a local code host standing in for
// the code host, a fresh user's folders, a BuildRun of a small manifest, and
// ticks that run what the build task queues as the UI thread's would.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "downloads/hosts.h"
#include "game/buildinfo.h"
#include "game/launchers.h"
#include "pipeline/build.h"
#include "settle.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace recomp::pipeline::buildtest {

using namespace base;
using game::kCommit;

inline const char* kManifest = R"({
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
  FreshUser user{t,
                 {{"TARNWICK_ARCHIVE_URL", host.url()},
                  // A stall shows within a second; retries follow at once.
                  {"TARNWICK_NET_LIMITS", "connect=5000,stall=1000,retry=10"}}};
  const std::string archives = t.path() + "/cache/tarnwick/archives/test_skarn-recomp";
  const std::string mainPath = "/test/skarn-recomp/archive/" + kCommit + ".zip";
  const std::string mainKept = "test_skarn-recomp_" + kCommit + ".zip";
  // The local host stands in for the code host, whose archives alone are kept.
  struct Treat {
    explicit Treat(const std::string& url) { downloads::treatAsCodeHost(url); }
    ~Treat() { downloads::treatAsCodeHost(""); }
  } treat{host.url()};
  game::State st{t.sub("my root"), t.sub("the game"), ""};
  game::Manifest m;
  base::LaterQueue later;
  std::vector<Outcome> outcomes;  // handed over, in order
  std::unique_ptr<BuildRun> run;
  // Last, so it is destroyed first: the build's task ends before the rest.
  base::TaskSet tasks;

  void SetUp() override { useManifest(kManifest); }

  void useManifest(const std::string& json) {
    m = game::Manifest();
    ASSERT_OK(game::decodeManifest(json, m));
    run = std::make_unique<BuildRun>(m, tasks, later);
    host.on("/test/tools/archive/t1.zip", {200, fake::buildZip({fake::file("tools-t1/README", "tools\n")})});
  }
  void TearDown() override {
    run->abandon();
    EXPECT_TRUE(tasks.stopAndWait(std::chrono::seconds(10)));
  }

  bool start() {
    return run->start(st, [this](Outcome o) { outcomes.push_back(o); });
  }

  // The main archive with this setup script. An archive of a commit never
  // changes for real, so the one kept from an earlier build goes.
  fake::Reply setupArchive(const std::string& script) {
    std::string top = "skarn-recomp-" + kCommit + "/";
    noteIgnored("test", removeFile(archives + "/" + mainKept));
    return {200, fake::buildZip({fake::folder(top), fake::file(top + "setup.sh", script)})};
  }
  void serveSetup(const std::string& script) { host.on(mainPath, setupArchive(script)); }

  // Runs what the build task queues, as the UI thread's ticks do, until its
  // outcome has been handed over; returns it.
  std::optional<Outcome> settle() {
    EXPECT_TRUE(settled(*run, later)) << "the build task did not end";
    if (outcomes.empty()) return std::nullopt;
    return outcomes.back();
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

  // How long a test waits for what the build's task does.
  static constexpr std::chrono::seconds kWait{30};

  size_t count(const std::string& text, const std::string& in) {
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) n++;
    return n;
  }

  bool linesContain(const std::string& text) {
    for (const std::string& l : run->progress().lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::string diagnostics() { return slurp(t.path() + "/config/tarnwick/launcher.log"); }
  std::string buildDir() { return game::repoDir(m, st.root); }
  std::string reason() { return run->progress().reason; }
};

}  // namespace recomp::pipeline::buildtest
