/*
 * Checks the launcher's diagnostic log and the ways the program stops on a fatal error. Notes are
 * appended as timestamped lines to a file whose place follows from environment variables, so the
 * tests redirect these to a temporary folder before logging. The fatal cases run in a death test's
 * child process, which inherits that environment; the parent then reads the log the child left
 * behind.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <stdexcept>
#include <thread>

#include "core/paths.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <time.h>

// POSIX TZ strings count westwards, opposite to the printed offset: "CET-1" is an hour ahead of
// UTC, so 13:05:09 becomes 14:05:09+01:00, and "NST+3:30" gives 09:35:09-03:30.
TEST(Log, RFC3339) {
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {{"UTC", "2025-03-01T13:05:09Z"},
               {"CET-1", "2025-03-01T14:05:09+01:00"},
               {"NST+3:30", "2025-03-01T09:35:09-03:30"}};
  for (const Case& c : cases) {
    ScopedEnv env{{"TZ", std::string(c.tz)}};
    // Makes the C library read the changed TZ.
    tzset();
    EXPECT_EQ(rfc3339(1740834309), c.want) << c.tz;
  }
  // Runs once the last ScopedEnv is gone, so later tests get the outer time zone back.
  tzset();
}
#endif

TEST(Log, NoteAppendsOneLinePerCall) {
  TempDir t;
#ifdef _WIN32
  ScopedEnv env{{"APPDATA", t.path()}};
#else
  ScopedEnv env{{"XDG_CONFIG_HOME", t.path()}};
#endif
  std::string path = paths::join({t.path(), "tarnwick", "launcher.log"});
  EXPECT_EQ(logPath(), path);
  note("start x v0.1.0 (abc)");
  note("setup exit 0:  (its output: /l.log)");
  std::string log = slurp(path);
  // The zone part may be "Z" or an offset, depending on the machine.
  std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  size_t nl = log.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // The timestamp holds no space, so the text starts after the first one.
  EXPECT_EQ(log.substr(log.find(' ') + 1, nl - log.find(' ') - 1), "start x v0.1.0 (abc)");
  // Compares up to the end of the file, so a third line or a missing final newline would fail.
  EXPECT_EQ(log.substr(nl + 1 + log.substr(nl + 1).find(' ')), " setup exit 0:  (its output: /l.log)\n");
}

TEST(Log, WithoutAConfigurationFolderTheLogGoesToTheTemporaryFolder) {
  TempDir t;
#ifdef _WIN32
  ScopedEnv env{{"APPDATA", std::nullopt}, {"TMP", t.path()}, {"TEMP", t.path()}};
#else
  ScopedEnv env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}, {"TMPDIR", t.path()}};
#endif
  EXPECT_EQ(logPath(), paths::join({t.path(), "tarnwick", "launcher.log"}));
}

#ifndef _WIN32
// The fatal stop in a child process: no display, so the message box returns at once.
class Fatal : public ::testing::Test {
 protected:
  TempDir t;
  ScopedEnv env{{"XDG_CONFIG_HOME", t.path()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  std::string log() { return slurp(paths::join({t.path(), "tarnwick", "launcher.log"})); }
};

TEST_F(Fatal, LogsPrintsAndExitsWithOne) {
  // ExitedWithCode accepts a normal exit only, not death by a signal, and the pattern is matched
  // against the child's stderr.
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
  // Both lines are needed, in this order: the panic with its stack trace, then the stop.
  size_t panic = l.find(" panic: boom\n"), stopped = l.find(" stopped: boom\n");
  ASSERT_NE(panic, std::string::npos) << l;
  EXPECT_LT(panic, stopped);
  EXPECT_NE(l.find("\t", panic), std::string::npos);  // the stack trace follows
}

// The guard has to turn the signal into an ordinary exit with code 1, and still write the log line
// before the process ends.
TEST_F(Fatal, ACrashSignalIsAPanic) {
  EXPECT_EXIT(
      {
        installGuard();
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(1), "signal SEGV");
  EXPECT_NE(log().find(" panic: signal SEGV: "), std::string::npos) << log();
}
#endif
