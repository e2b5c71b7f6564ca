// SPDX-License-Identifier: MIT
#include "app/guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "base/paths.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::app;
using namespace recomp::base;

#ifndef _WIN32
// The fatal stop in a child process: no display, so the message box returns at once.
class Fatal : public ::testing::Test {
 protected:
  TempDir t;
  ScopedEnv env{{"XDG_CONFIG_HOME", t.path()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  std::string log() { return slurp(paths::join({t.path(), "tarnwick", "launcher.log"})); }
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
}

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

}  // namespace
