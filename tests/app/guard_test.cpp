// SPDX-License-Identifier: MIT
#include "app/guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/platform.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#endif

namespace {

using namespace recomp;
using namespace recomp::app;
using namespace recomp::base;

std::string line(int64_t t, int64_t offset, const char* what) {
  char buf[128];
  return std::string(buf, crashLine(buf, sizeof buf, t, offset, what));
}

TEST(CrashLine, IsTheLogsLineMadeWithoutTheLibrary) {
  const int64_t t = 1740834309;  // 2025-03-01T13:05:09Z
  EXPECT_EQ(line(t, 0, "x"), "2025-03-01T13:05:09Z panic: x\n");
  EXPECT_EQ(line(t, 3600, "signal SEGV"), "2025-03-01T14:05:09+01:00 panic: signal SEGV\n");
  EXPECT_EQ(line(t, -34200, "y"), "2025-03-01T03:35:09-09:30 panic: y\n");
  EXPECT_EQ(line(951782400, 0, "leap"), "2000-02-29T00:00:00Z panic: leap\n");
  EXPECT_EQ(line(0, -3600, "before 1970"), "1969-12-31T23:00:00-01:00 panic: before 1970\n");
  EXPECT_EQ(line(t, 0, "a long text").substr(0, 10), "2025-03-01");
  char small[8];
  EXPECT_EQ(crashLine(small, sizeof small, t, 0, "x"), sizeof small);  // cut, not overrun
  // The same text as every other line of the log, in this zone, over a year.
  for (int64_t when = t; when < t + 366 * 86400; when += 86400 * 7 + 3607) {
    const std::time_t tt = std::time_t(when);
    EXPECT_EQ(line(when, utcOffset(tt), "w"), rfc3339(tt) + " panic: w\n");
  }
}

// The mark a crash leaves is told once at the next start; a mark that is
// missing or empty tells nothing.
TEST(CrashNotice, IsToldOnceForAMarkWithALine) {
  TempDir t;
  ScopedEnv env{{kWindows ? "APPDATA" : "XDG_CONFIG_HOME", t.path()}};
  const std::string mark = paths::join({t.path(), "tarnwick", "launcher.crash"});
  EXPECT_EQ(crashMarkPath(), mark);
  EXPECT_EQ(takeCrashNotice(), "") << "no mark";
  ASSERT_OK(writeFile(mark, "", 0644));
  EXPECT_EQ(takeCrashNotice(), "") << "an empty mark";
  ASSERT_OK(writeFile(mark, "2025-03-01T13:05:09Z panic: signal SEGV: Segmentation fault\n", 0644));
  EXPECT_EQ(takeCrashNotice(), "The installer stopped unexpectedly last time; details in " +
                                   paths::join({t.path(), "tarnwick", "launcher.log"}) + ".");
  EXPECT_EQ(takeCrashNotice(), "") << "told once";
  EXPECT_EQ(slurp(mark), "");
}

#ifndef _WIN32
// Telling of a crash never empties a file through a link: in a planted
// folder of the temporary folder the mark is not even read, and in the
// user's own a link in its place is removed, not what it leads to.
TEST(CrashNotice, NeverThroughALink) {
  for (const bool planted : {true, false}) {
    SCOPED_TRACE(planted ? "a folder everyone may write" : "one's own folder");
    TempDir t;
    const std::string tmp = t.sub("tmp"), tarnwick = t.sub("tmp/tarnwick");
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    const std::string victim = t.file("home/notes.txt", "the user's own words\n");
    ASSERT_EQ(::symlink(victim.c_str(), (tarnwick + "/launcher.crash").c_str()), 0);
    if (planted) {
      ASSERT_EQ(::chmod(tarnwick.c_str(), 0777), 0);
    }
    ScopedEnv env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}, {"TMPDIR", tmp}};
    EXPECT_EQ(crashMarkPath(), planted ? "" : tarnwick + "/launcher.crash");
    const std::string told = takeCrashNotice();
    EXPECT_EQ(told.empty(), planted) << told;
    EXPECT_EQ(slurp(victim), "the user's own words\n");
    EXPECT_EQ(pathExists(tarnwick + "/launcher.crash"), planted);
  }
}

// A crashing child leaves no core file behind.
void noCoreDump() {
  struct rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// The fatal stop in a child process: no display, so the message box returns at once.
class Fatal : public ::testing::Test {
 protected:
  TempDir t;
  ScopedEnv env{{"XDG_CONFIG_HOME", t.path()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  std::string log() { return slurp(paths::join({t.path(), "tarnwick", "launcher.log"})); }
  std::string mark() { return slurp(paths::join({t.path(), "tarnwick", "launcher.crash"})); }
};

TEST_F(Fatal, LogsPrintsAndExitsWithOne) {
  EXPECT_EXIT(fatal("launcher.json: unexpected end of input"), ::testing::ExitedWithCode(1),
              "^launcher.json: unexpected end of input\n$");
  std::string l = log();
  EXPECT_NE(l.find(" stopped: launcher.json: unexpected end of input\n"), std::string::npos) << l;
}

TEST_F(Fatal, AnEscapingExceptionIsAPanic) {
  EXPECT_EXIT(
      {
        installGuard();
        // Thrown where nothing catches it (the death test itself would).
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::ExitedWithCode(1), "boom");
  std::string l = log();
  size_t panic = l.find(" panic: boom\n"), stopped = l.find(" stopped: boom\n");
  ASSERT_NE(panic, std::string::npos) << l;
  EXPECT_LT(panic, stopped);
  EXPECT_NE(l.find("\t", panic), std::string::npos);  // the stack trace follows
  EXPECT_EQ(mark(), "") << "told at once, not at the next start";
}

// Whatever the signal, the process ends by it, with its line and stack in
// the log and the mark set for the next start.
TEST_F(Fatal, ACrashSignalEndsTheProcessByItself) {
  const std::pair<int, const char*> signals[] = {
      {SIGSEGV, "signal SEGV: Segmentation fault"}, {SIGBUS, "signal BUS: Bus error"},
      {SIGFPE, "signal FPE: Floating point exception"}, {SIGILL, "signal ILL: Illegal instruction"},
      {SIGABRT, "signal ABRT: Aborted"}};
  for (const auto& [sig, text] : signals) {
    SCOPED_TRACE(text);
    EXPECT_EXIT(
        {
          noCoreDump();
          installGuard();
          std::raise(sig);
        },
        ::testing::KilledBySignal(sig), text);
    const std::string l = log();
    const size_t at = l.rfind(std::string(" panic: ") + text + "\n");
    ASSERT_NE(at, std::string::npos) << l;
    EXPECT_NE(l.find("app_tests", at), std::string::npos) << "the stack trace follows:\n" << l.substr(at);
    EXPECT_NE(mark().find(text), std::string::npos) << mark();
  }
}

// stderr as a stream whose every write crashes: malloc_stats writes to it
// while it holds the heap's lock.
ssize_t crashingWrite(void*, const char*, size_t n) {
  std::raise(SIGSEGV);
  return ssize_t(n);
}

// A crash inside malloc, with the heap's lock held by the crashing thread:
// a handler that allocates would wait for that lock for ever.
TEST_F(Fatal, ACrashWithTheHeapLockHeldEndsAndLeavesItsLine) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    noCoreDump();
    installGuard();
    // A second thread makes malloc take its locks.
    std::thread([] { ::pause(); }).detach();
    cookie_io_functions_t io = {nullptr, crashingWrite, nullptr, nullptr};
    FILE* f = ::fopencookie(nullptr, "w", io);
    ::setvbuf(f, nullptr, _IONBF, 0);
    stderr = f;
    ::malloc_stats();
    std::raise(SIGSEGV);  // the sanitizers' malloc_stats prints nothing: crash here then
    ::_exit(0);
  }
  int status = 0;
  pid_t ended = 0;
  // A bound for a hang, not a speed target: the child ends at once or never.
  for (int i = 0; i < 3000 && ended == 0; i++) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the crashed process hung in its handler; the log has:\n" << log();
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_NE(log().find(" panic: signal SEGV: Segmentation fault\n"), std::string::npos) << log();
  EXPECT_NE(mark().find(" panic: signal SEGV"), std::string::npos);
}

TEST_F(Fatal, TheNextStartTellsOfACrashOnce) {
  EXPECT_EQ(takeCrashNotice(), "") << "no crash yet";
  EXPECT_EXIT(
      {
        noCoreDump();
        installGuard();
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string notice = "The installer stopped unexpectedly last time; details in " +
                             paths::join({t.path(), "tarnwick", "launcher.log"}) + ".";
  EXPECT_EQ(takeCrashNotice(), notice);
  EXPECT_EQ(takeCrashNotice(), "");
  EXPECT_EQ(mark(), "");
}
#endif

}  // namespace
