// SPDX-License-Identifier: MIT
// A build killed at the moment each temporary file of ours exists (stopped
// with SIGSTOP once the file is there and held, then killed with SIGKILL):
// the file is left behind, a start while the stopped build still lives
// leaves it alone, and the start after the kill removes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "game/buildinfo.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"
#include "term/term.h"

namespace recomp::app {
namespace {

using namespace base;
using game::kCommit;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "sources": [{"repo": "test/tools", "ref": "t1", "dir": "tools"}],
  "setup": {"linux": ["sh", "setup.sh"]},
  "play": "Skarncliff*(recomp).*"
})";

// The ids of the processes whose parent is pid.
std::vector<int64_t> childrenOf(int64_t pid) {
  std::vector<int64_t> out;
  for (const DirEntry& e : listDir("/proc")) {
    std::string stat = slurp("/proc/" + e.name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    if (std::strtoll(stat.c_str() + close + 4, nullptr, 10) == pid) out.push_back(std::stoll(e.name));
  }
  return out;
}

// Whether some process holds an flock on the file at p, as /proc/locks
// lists them (by device and inode). Unlike a lock of our own taken to find
// out, the look leaves the file's maker undisturbed.
bool held(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return false;
  const std::string file = strf(" %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev), (unsigned long long)st.st_ino);
  for (const std::string& l : splitString(slurp("/proc/locks"), "\n"))
    if (l.find(" FLOCK ") != std::string::npos && l.find(file) != std::string::npos) return true;
  return false;
}

class Leftovers : public ::testing::Test {
 protected:
  TempDir t;
  FreshUser user{t, {{"TARNWICK_NET_LIMITS", "stall=60000"}}};
  const std::string manifestFile = t.file("manifest.json", kManifest);
  const std::string game = t.sub("the game");
  const std::string mainPath = "/test/skarn-recomp/archive/" + kCommit + ".zip";
  const std::string toolsPath = "/test/tools/archive/t1.zip";

  // Each archive large enough to stall half-way: a stored file of padding.
  static fake::Reply archive(const std::string& top, fake::Item item) {
    fake::Item padding = fake::file(top + "padding", fake::sampleData(300000));
    padding.method = 0;
    return {200, fake::buildZip({fake::folder(top), item, padding})};
  }
  const fake::Reply mainReply =
      archive("skarn-recomp-" + kCommit + "/", fake::file("skarn-recomp-" + kCommit + "/setup.sh", "exit 0\n"));
  const fake::Reply toolsReply = archive("tools-t1/", fake::file("tools-t1/README", "tools\n"));

  void SetUp() override { t.file("the game/game.bin", "x"); }
  void serve(fake::CodeHost& host, bool stallMain, bool stallTools) {
    fake::Reply m = mainReply, tools = toolsReply;
    if (stallMain) m.stallAfter = 100000;
    if (stallTools) tools.stallAfter = 100000;
    host.on(mainPath, m);
    host.on(toolsPath, tools);
  }

  // The files of ours matching pattern in folder (under the test's folder).
  std::vector<std::string> files(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> out;
    for (const DirEntry& e : listDir(t.path() + "/" + folder))
      if (paths::match(pattern, e.name)) out.push_back(t.path() + "/" + folder + "/" + e.name);
    return out;
  }

  // A start of the program: its sweep, until its task has ended.
  void startOnce() {
    std::unique_ptr<App> a;
    ASSERT_OK(newAppFrom(kManifest, a));
    a->sweepOnFirstTick();
    ASSERT_TRUE(a->update());
    for (int i = 0; i < 1000 && a->tasksRunning() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(a->tasksRunning(), 0u);
  }
};

TEST_F(Leftovers, EachTemporaryFileOfAKilledBuildGoesAtTheNextStart) {
  std::string found;
  const bool strace = !term::lookPath("strace", found);
  // Where the file is, and what holds the build there: a download that
  // stalls half-way, or strace holding back its fsync calls. In this order:
  // the main archive, once downloaded whole, is kept.
  struct Case {
    const char* what;
    std::string folder, pattern;
    bool stallMain, stallTools, traced;
  } cases[] = {
      {"the archive cache's partial download", "cache/tarnwick/archives/test_skarn-recomp", "*.part", true, false,
       false},
      {"the download's temporary file", "tmp", "recomp-*.zip", false, true, false},
      {"the state's temporary file", "config/tarnwick", "*.json.tmp*", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.traced && !strace) {
      std::printf("skipped %s: no strace to hold the build at the moment\n", c.what);
      continue;
    }
    // A host of its own: a stalled answer waits until the host goes.
    fake::CodeHost host;
    ScopedEnv url{{"TARNWICK_ARCHIVE_URL", host.url()}};
    serve(host, c.stallMain, c.stallTools);
    term::Cmd cmd = term::command(BINARY_DIR "/tests/app/build_child", {manifestFile, game});
    if (c.traced)
      cmd = term::command("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                     "inject=fsync:delay_enter=30000000", cmd.name, manifestFile, game});
    std::unique_ptr<term::Child> child;
    ASSERT_OK(cmd.start(child));
    // The file is made, then locked: stopped in between, the build would
    // leave a file that the next start may take (its maker, once it ran
    // again, would see that and make another).
    auto made = [&] {
      std::vector<std::string> f = files(c.folder, c.pattern);
      return f.size() == 1 && held(f[0]);
    };
    for (int i = 0; i < 3000 && !made(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> left = files(c.folder, c.pattern);
    ASSERT_EQ(left.size(), 1u) << "no such file came";
    ASSERT_TRUE(held(left[0])) << "the build did not hold " << left[0];
    int64_t build = child->pid;
    if (c.traced) {
      std::vector<int64_t> traced = childrenOf(child->pid);
      ASSERT_EQ(traced.size(), 1u);
      build = traced[0];
    }
    ASSERT_EQ(::kill(pid_t(build), SIGSTOP), 0);
    // A build that still lives keeps its file.
    ASSERT_NO_FATAL_FAILURE(startOnce());
    EXPECT_EQ(files(c.folder, c.pattern), left);
    ASSERT_EQ(::kill(pid_t(build), SIGKILL), 0);
    if (c.traced) ::kill(pid_t(child->pid), SIGKILL);  // strace would sit out its delay
    EXPECT_TRUE(child->wait());
    // Not strace's end: the build's own (gone, or a zombie), which closes
    // its files.
    ASSERT_TRUE(eventually([&] { return !processRunning(build); }, std::chrono::seconds(5)));
    EXPECT_EQ(files(c.folder, c.pattern), left) << "the kill left it behind";
    ASSERT_NO_FATAL_FAILURE(startOnce());
    EXPECT_TRUE(files(c.folder, c.pattern).empty());
    const std::string log = slurp(t.path() + "/config/tarnwick/launcher.log");
    EXPECT_NE(log.find("removed a leftover of an earlier run: " + left[0] + "\n"), std::string::npos) << log;
    std::printf("%s: the start removed %s\n", c.what, left[0].c_str());
  }
}

}  // namespace
}  // namespace recomp::app
