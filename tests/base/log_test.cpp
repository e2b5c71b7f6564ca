// SPDX-License-Identifier: MIT
#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/paths.h"
#include "support/testutil.h"

using namespace recomp;
using namespace recomp::base;

#ifndef _WIN32
#include <time.h>

TEST(Log, RFC3339) {
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {{"UTC", "2025-03-01T13:05:09Z"},
               {"CET-1", "2025-03-01T14:05:09+01:00"},
               {"NST+3:30", "2025-03-01T09:35:09-03:30"}};
  for (const Case& c : cases) {
    ScopedEnv env{{"TZ", std::string(c.tz)}};
    tzset();
    EXPECT_EQ(rfc3339(1740834309), c.want) << c.tz;
  }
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
  std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) )");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  size_t nl = log.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(log.substr(log.find(' ') + 1, nl - log.find(' ') - 1), "start x v0.1.0 (abc)");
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
