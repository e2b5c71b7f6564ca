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

TEST(Log, RFC3339AndTheLocalTime) {
  struct Case {
    const char* tz;
    const char* want;
    int hour, minute;  // of localTime
  } cases[] = {{"UTC", "2025-03-01T13:05:09Z", 13, 5},
               {"CET-1", "2025-03-01T14:05:09+01:00", 14, 5},
               {"NST+3:30", "2025-03-01T09:35:09-03:30", 9, 35}};
  for (const Case& c : cases) {
    ScopedEnv env{{"TZ", std::string(c.tz)}};
    tzset();
    EXPECT_EQ(rfc3339(1740834309), c.want) << c.tz;
    const std::tm lt = localTime(1740834309);
    EXPECT_EQ(lt.tm_year + 1900, 2025) << c.tz;
    EXPECT_EQ(lt.tm_mon + 1, 3) << c.tz;
    EXPECT_EQ(lt.tm_mday, 1) << c.tz;
    EXPECT_EQ(lt.tm_hour, c.hour) << c.tz;
    EXPECT_EQ(lt.tm_min, c.minute) << c.tz;
    EXPECT_EQ(lt.tm_sec, 9) << c.tz;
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
