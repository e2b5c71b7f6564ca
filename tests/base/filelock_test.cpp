// SPDX-License-Identifier: MIT
// FileLock: one holder at a time, in this process too, never through a
// link, and free again once its holder is killed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/files.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

TEST(FileLock, OneHolderAtATimeInThisProcessToo) {
  TempDir t;
  const std::string p = t.path() + "/build.lock";
  FileLock first, second;
  ASSERT_OK(first.acquire(p));
  EXPECT_TRUE(first.held());
  Error busy = second.acquire(p);
  EXPECT_TRUE(busy.is(Error::Kind::kBusy)) << busy.text();
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_FALSE(first.held());
  ASSERT_OK(second.acquire(p));
  EXPECT_TRUE(first.acquire(p).is(Error::Kind::kBusy));
}

#ifndef _WIN32
TEST(FileLock, ALinkInItsPlaceIsNotFollowed) {
  TempDir t;
  const std::string target = t.path() + "/elsewhere", p = t.path() + "/build.lock";
  ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0);
  FileLock l;
  Error e = l.acquire(p);
  EXPECT_TRUE(e);
  EXPECT_FALSE(e.is(Error::Kind::kBusy)) << e.text();
  EXPECT_FALSE(pathExists(target));
}
#endif

#ifdef _WIN32
// The holder for the test below, in a process of its own: this program run
// again with only this test and the lock's path in the environment. It
// holds the lock until it is killed.
TEST(FileLock, HolderForTheKilledHolderTest) {
  const std::optional<std::string> p = envValue("RECOMP_TEST_HOLD_LOCK");
  if (!p) GTEST_SKIP() << "run by FileLock.AKilledHolderLeavesItFree";
  FileLock l;
  ASSERT_OK(l.acquire(*p));
  ASSERT_OK(writeFile(*p + ".held", "", 0644));
  Sleep(INFINITE);
}
#endif

// The system lets go of a lock whose holder ends without a word.
TEST(FileLock, AKilledHolderLeavesItFree) {
  TempDir t;
  const std::string p = t.path() + "/build.lock";
  FileLock mine;
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=FileLock.HolderForTheKilledHolderTest";
  PROCESS_INFORMATION pi{};
  {
    ScopedEnv env{{"RECOMP_TEST_HOLD_LOCK", p}};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  }
  for (int i = 0; i < 600 && !fileExists(p + ".held"); i++) Sleep(50);
  ASSERT_TRUE(fileExists(p + ".held")) << "the holder did not take the lock";
  EXPECT_TRUE(mine.acquire(p).is(Error::Kind::kBusy));
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 9));
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
#else
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    FileLock held;
    if (held.acquire(p)) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the holder did not take the lock";
  ::close(ready[0]);
  EXPECT_TRUE(mine.acquire(p).is(Error::Kind::kBusy));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
#endif
  ASSERT_OK(mine.acquire(p));
}

}  // namespace
