// SPDX-License-Identifier: MIT
// Files that are to be run (launchers) and who could change them, made for
// real: the file itself, the folder that holds it, and where a link leads.
// Rows that give a file to another user need root (CI runs as root) and
// are skipped otherwise.
#include <gtest/gtest.h>

#include <functional>

#include "base/files.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "support/owners.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

#ifndef _WIN32

// A file of mode under top (its folders made 0755).
std::string file(const std::string& top, const std::string& rel, mode_t mode) {
  const std::string p = paths::join({top, rel});
  EXPECT_OK(makeDirs(paths::dir(p)));
  EXPECT_OK(writeFile(p, "#!/bin/sh\n", 0644));
  // chmod sets exactly the bits asked for whatever the umask is, so the mode is given here and not
  // when the file is written.
  EXPECT_EQ(::chmod(p.c_str(), mode), 0) << p;
  return p;
}

// The target is stored as written; a relative one is read from the folder that holds the link, not
// from the working folder.
void link(const std::string& target, const std::string& at) { EXPECT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at; }

// Runs the rows whose asRoot matches, so one table serves both tests and the rows that need no
// root run for every user.
void checkFiles(bool asRoot) {
  struct Case {
    const char* what;
    bool asRoot;
    // Makes the files under top; gives back the file to check and what is
    // expected to be named ("" for none).
    std::function<std::pair<std::string, std::string>(const std::string& top)> make;
  };
  const Case cases[] = {
      {"one's own, in a folder of one's own", false,
       [](const std::string& top) { return std::pair{file(top, "mine/run.sh", 0755), std::string()}; }},
      {"one everyone may write", false,
       [](const std::string& top) {
         // Only the write bit for others is added; the group may still just read and run. The file
         // itself is what should be named.
         const std::string p = file(top, "mine/run.sh", 0757);
         return std::pair{p, p};
       }},
      {"one's own in a folder everyone may write", false,
       [](const std::string& top) {
         // The file's own mode is fine, but whoever may write its folder can put another file in
         // its place, so the folder is named.
         const std::string p = file(top, "open/run.sh", 0755);
         EXPECT_EQ(::chmod(paths::dir(p).c_str(), 0777), 0);
         return std::pair{p, paths::dir(p)};
       }},
      {"a link to a file of one's own", false,
       [](const std::string& top) {
         file(top, "real/run.sh", 0755);
         EXPECT_OK(makeDirs(top + "/mine"));
         // Read from top/mine, this leads to top/real/run.sh. Both ends belong to the user, so
         // nothing is named.
         link("../real/run.sh", top + "/mine/run.sh");
         return std::pair{top + "/mine/run.sh", std::string()};
       }},
      {"a link to a file everyone may write", false,
       [](const std::string& top) {
         // What counts is who may write, not whether the file can be run: 0666 has no execute bit.
         // The target is named, not the link.
         const std::string target = file(top, "real/run.sh", 0666);
         EXPECT_OK(makeDirs(top + "/mine"));
         link(target, top + "/mine/run.sh");
         return std::pair{top + "/mine/run.sh", target};
       }},
      {"a link to a file in a folder everyone may write", false,
       [](const std::string& top) {
         const std::string target = file(top, "open/run.sh", 0755);
         EXPECT_EQ(::chmod((top + "/open").c_str(), 0777), 0);
         EXPECT_OK(makeDirs(top + "/mine"));
         link(target, top + "/mine/run.sh");
         // The folder that holds the target is checked as well as the link's own, which nobody
         // else may write here.
         return std::pair{top + "/mine/run.sh", top + "/open"};
       }},
      {"another user's", true,
       [](const std::string& top) {
         const std::string p = file(top, "mine/run.sh", 0755);
         EXPECT_EQ(::lchown(p.c_str(), nobody(), gid_t(-1)), 0);
         return std::pair{p, p};
       }},
      {"one a group of several users may write", true,
       [](const std::string& top) {
         const std::string p = file(top, "mine/run.sh", 0775);
         // uid_t(-1) leaves the owner as it is, so only the group's write bit can make this row
         // foreign.
         EXPECT_EQ(::chown(p.c_str(), uid_t(-1), sharedGroup()), 0);
         return std::pair{p, p};
       }},
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (c.asRoot != asRoot) continue;
    SCOPED_TRACE(c.what);
    TempDir t;
    auto [path, want] = c.make(t.path());
    // A value no row expects, so a call that succeeds without setting foreign fails the row
    // instead of passing for "".
    std::string foreign = "unset";
    EXPECT_OK(findForeignFile(path, foreign));
    EXPECT_EQ(foreign, want);
    ran++;
  }
  // Fails if the filter above matched no row, which would otherwise pass without checking
  // anything.
  EXPECT_GT(ran, 0);
}

TEST(OwnershipOfFiles, FilesOthersCanChange) { checkFiles(false); }

TEST(OwnershipOfFiles, FilesOfOtherUsersAndGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user or group";
  checkFiles(true);
}

TEST(OwnershipOfFiles, WhatIsNoFileIsAnError) {
  TempDir t;
  std::string foreign;
  EXPECT_TRUE(findForeignFile(t.path() + "/missing.sh", foreign));
  // A folder is an error here even though it exists, and neither failed call puts a name in
  // foreign.
  EXPECT_TRUE(findForeignFile(t.sub("folder"), foreign));
  EXPECT_EQ(foreign, "");
}

#else

TEST(OwnershipOfFiles, FilesOthersCanChange) {
  struct Case {
    const char* what;
    bool openFile, openFolder;
  } cases[] = {
      {"one's own, in a folder of one's own", false, false},
      {"one everyone may write", true, false},
      {"one's own in a folder everyone may write", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string dir = t.sub("game"), p = t.file("game/run.cmd", "@echo off\r\n");
    if (c.openFile) letEveryoneIn(p);
    if (c.openFolder) letEveryoneIn(dir);
    std::string foreign = "unset";
    ASSERT_OK(findForeignFile(p, foreign));
    // The folder comes before the file in this choice, though no row opens both. A row with
    // neither expects "", which also shows that the starting "unset" was overwritten.
    EXPECT_EQ(foreign, c.openFolder ? dir : c.openFile ? p : "");
  }
}

#endif

}  // namespace
