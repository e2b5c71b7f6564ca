// SPDX-License-Identifier: MIT
#include "base/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "base/files.h"
#include "base/paths.h"
#include "support/owners.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// Without a configuration folder the log goes to the temporary folder,
// where another user may have made the program's folder first, with links
// in it to this user's files: such a folder is not used (no log is
// written), and the log itself is never opened through a link. The rows
// that give a folder to another user need root.
#ifndef _WIN32
void checkPlanted(bool asRoot) {
  struct Case {
    const char* what;
    bool asRoot;
    bool used;  // the folder is the user's own: the log goes there, never through the link
    std::function<void(const std::string& tarnwick)> make;
  };
  const Case cases[] = {
      {"a folder everyone may write", false, false, [](const std::string& d) { ASSERT_EQ(::chmod(d.c_str(), 0777), 0); }},
      {"one's own folder", false, true, [](const std::string&) {}},
      {"another user's folder", true, false,
       [&](const std::string& d) { ASSERT_EQ(::chown(d.c_str(), nobody(), gid_t(-1)), 0); }},
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (c.asRoot != asRoot) continue;
    SCOPED_TRACE(c.what);
    ran++;
    TempDir t;
    const std::string tmp = t.sub("tmp"), tarnwick = t.sub("tmp/tarnwick");
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);  // as the system's temporary folder is
    const std::string victim = t.file("home/.profile", "export PATH\n");
    ASSERT_EQ(::symlink(victim.c_str(), (tarnwick + "/launcher.log").c_str()), 0);
    c.make(tarnwick);
    ScopedEnv env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}, {"TMPDIR", tmp}};
    EXPECT_EQ(logPath(), c.used ? tarnwick + "/launcher.log" : "");
    note("a line");
    EXPECT_EQ(slurp(victim), "export PATH\n") << "written through the link";
    struct stat st;
    ASSERT_EQ(::lstat((tarnwick + "/launcher.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_GT(ran, 0);
}

TEST(Log, APlantedFolderInTheTemporaryFolderIsNotUsed) { checkPlanted(false); }

TEST(Log, AnotherUsersFolderInTheTemporaryFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  checkPlanted(true);
}

// A link to a folder of the user's own, planted by another user in the
// temporary folder (where only its owner may remove it), is refused too.
TEST(Log, APlantedLinkInTheTemporaryFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  TempDir t;
  const std::string tmp = t.sub("tmp"), mine = t.sub("home/mine");
  ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
  ASSERT_EQ(::symlink(mine.c_str(), (tmp + "/tarnwick").c_str()), 0);
  ASSERT_EQ(::lchown((tmp + "/tarnwick").c_str(), 65534, gid_t(-1)), 0);
  ScopedEnv env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}, {"TMPDIR", tmp}};
  EXPECT_EQ(logPath(), "");
  note("a line");
  EXPECT_FALSE(pathExists(mine + "/launcher.log"));
}
#else
TEST(Log, APlantedFolderInTheTemporaryFolderIsNotUsed) {
  TempDir t;
  const std::string tarnwick = t.sub("tarnwick");
  letEveryoneIn(tarnwick);
  ScopedEnv env{{"APPDATA", std::nullopt}, {"TMP", t.path()}, {"TEMP", t.path()}};
  EXPECT_EQ(logPath(), "");
  note("a line");
  EXPECT_FALSE(pathExists(tarnwick + "\\launcher.log"));
}
#endif

