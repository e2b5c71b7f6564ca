// SPDX-License-Identifier: MIT
// No setup outlives its installer: a program that started a setup with a
// tree of children is killed alone (a crash, the task manager). On Windows
// the setup's job ends with the program's last handle to it, and all of the
// tree with it; on Linux the setup's leader ends with the program, even one
// that ignores the hangup of its terminal (what it started is ended by the
// next build in its folder: tests/app/orphans_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "child.h"
#include "support/testutil.h"
#include "term/term.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::term;

void killAlone(int64_t pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid));
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(TerminateProcess(h, 9));
  WaitForSingleObject(h, 10000);
  CloseHandle(h);
#else
  ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
#endif
}

// The installer for the test below, in a process of its own: this program
// run again with only this test. It starts a setup whose tree stays, writes
// the ids of the tree (the leader's last) and waits to be killed.
TEST(Orphan, InstallerForTheKilledInstallerTest) {
  const std::optional<std::string> ids = envValue("RECOMP_TEST_SETUP_IDS");
  if (!ids) GTEST_SKIP() << "run by Orphan.AKilledInstallerTakesItsSetupWithIt";
  std::unique_ptr<Proc> p;
  ASSERT_OK(start(paths::dir(*ids), childProgram(),
                  consoleSteps({"nohup", "spawn", *ids + ".tree", "line", "ready", "sleep", "60000"}), p));
  std::string out;
  char buf[4096];
  while (clean(out).find("ready") == std::string::npos) {
    size_t n = 0;
    Error e = p->read(buf, sizeof buf, n);
    out.append(buf, n);
    ASSERT_FALSE(e) << "the setup ended early: " << out;
  }
  ASSERT_OK(replaceFile(*ids, slurp(*ids + ".tree") + std::to_string(p->pid()) + "\n", 0644));
  std::this_thread::sleep_for(std::chrono::minutes(2));
}

TEST(Orphan, AKilledInstallerTakesItsSetupWithIt) {
  TempDir t;
  const std::string ids = t.path() + "/ids";
  Cmd installer = command(selfProgram(), {"--gtest_filter=Orphan.InstallerForTheKilledInstallerTest"});
  installer.env = {{"RECOMP_TEST_SETUP_IDS", ids}};
  std::unique_ptr<Child> c;
  ASSERT_OK(installer.start(c));
  for (int i = 0; i < 600 && !fileExists(ids); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<int64_t> tree = idsIn(ids);
  ASSERT_GE(tree.size(), 2u) << "the installer did not start its setup";
  for (int64_t id : tree) ASSERT_TRUE(processRunning(id)) << id;
  ASSERT_NO_FATAL_FAILURE(killAlone(c->pid));
  (void)c->wait();
  // Windows: the whole tree, in the setup's job. Linux: the leader.
  std::vector<int64_t> ends = kWindows ? tree : std::vector<int64_t>{tree.back()};
  auto left = [&] {
    std::vector<int64_t> l;
    for (int64_t id : ends)
      if (processRunning(id)) l.push_back(id);
    return l;
  };
  for (int i = 0; i < 200 && !left().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(left().empty()) << left().size() << " of the setup's " << ends.size() << " are left";
  for (int64_t id : tree) killTree(id);
}

}  // namespace
