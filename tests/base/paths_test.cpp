// SPDX-License-Identifier: MIT
#include "base/paths.h"

#include <gtest/gtest.h>

using namespace recomp;
using namespace recomp::base;

// Each ".." removes the element before it, and what happens when none is left depends on the root.
// "a/../.." uses up "a" and keeps the second ".." because the path is relative, while "/../a"
// drops it, since the root has no parent. An empty result is written as ".", never as "".
TEST(Paths, CleanUnix) {
  struct Case {
    const char *in, *want;
  } cases[] = {{"", "."},          {"a//b/./c/", "a/b/c"}, {"/../a", "/a"},   {"a/../..", ".."},
               {"../a/../b", "../b"}, {"/a/b/../../..", "/"}, {"top/./", "top"}, {"x/a/..", "x"}};
  for (const Case& c : cases) EXPECT_EQ(paths::clean(c.in, false), c.want) << c.in;
}

// The volume is not an element that ".." can remove: in "C:\a\..\..\b" the second ".." stops at
// the drive's root. A bare "C:" is relative to that drive, hence "C:.".
TEST(Paths, CleanWindows) {
  struct Case {
    const char *in, *want;
  } cases[] = {{"C:/Users//me/./recomp", "C:\\Users\\me\\recomp"},
               {"C:\\a\\..\\..\\b", "C:\\b"},
               {"dest\\top\\a\\..\\..\\x", "dest\\x"},
               {"C:", "C:."},
               {"\\\\server\\share\\x\\..", "\\\\server\\share\\"}};
  for (const Case& c : cases) EXPECT_EQ(paths::clean(c.in, true), c.want) << c.in;
}

TEST(Paths, JoinDirBaseExt) {
  EXPECT_EQ(paths::join({"/home/u", "recomp", "", "dravenhold-recomp"}, false), "/home/u/recomp/dravenhold-recomp");
  EXPECT_EQ(paths::join({"C:\\r", "x/y"}, true), "C:\\r\\x\\y");
  EXPECT_EQ(paths::dir("/a/b/c.cmd", false), "/a/b");
  EXPECT_EQ(paths::dir("c.cmd", false), ".");
  EXPECT_EQ(paths::dir("C:\\x", true), "C:\\");
  EXPECT_EQ(paths::base("/a/b/", false), "b");
  EXPECT_EQ(paths::ext("/a/Dravenhold (recomp).CMD"), ".CMD");
  // The dot belongs to a folder, so the last element has no extension.
  EXPECT_EQ(paths::ext("/a.b/c"), "");
  EXPECT_EQ(paths::ext("C:\\a.b\\c"), "");
}

TEST(Paths, MatchFollowsShellRules) {
  struct Case {
    const char *pattern, *name;
    bool want, bad;
  } cases[] = {
      {"Dravenhold*(recomp).cmd", "Dravenhold (recomp).cmd", true, false},
      {"Dravenhold*(recomp).cmd", "Dravenhold Classic (recomp).cmd", true, false},
      {"Dravenhold*(recomp).cmd", "Dravenhold (recomp).sh", false, false},
      {"*.exe", "a/b.exe", false, false},
      {"level?.dat", "level1.dat", true, false},
      {"level?.dat", "level10.dat", false, false},
      {"[a-c]x", "bx", true, false},
      {"[^a-c]x", "bx", false, false},
      {"[!a]x", "!x", true, false},
      {"\\*x", "*x", true, false},
      {"[a-", "a", false, true},
      {"ab[", "ab", false, true},
      {"x*", "x", true, false},
      {"*", "", true, false},
  };
  for (const Case& c : cases) {
    // Reset for each row, so that one malformed pattern cannot mark the next.
    bool bad = false;
    EXPECT_EQ(paths::match(c.pattern, c.name, &bad, false), c.want) << c.pattern << " " << c.name;
    EXPECT_EQ(bad, c.bad) << c.pattern;
  }
  // On Windows a backslash is a separator, never an escape.
  EXPECT_FALSE(paths::match("a*", "a\\b", nullptr, true));
  // Here the backslash is an ordinary character, which "*" may cross.
  EXPECT_TRUE(paths::match("a*", "a\\b", nullptr, false));
}
