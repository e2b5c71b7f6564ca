// SPDX-License-Identifier: MIT
// Folders others can change, made for real: on POSIX with the owners and
// modes a second user's folder has (the tests run as root in CI, who can
// give a folder away; as another user those cases are skipped); on Windows
// with a DACL that lets everyone write, and the rule itself on descriptors
// of every kind, since no test can give a folder another owner there.
#include "base/ownership.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/files.h"
#include "base/paths.h"
#include "support/owners.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "base/win.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

std::string foreignOf(const std::string& p) {
  std::string foreign = "unset";
  Error e = findForeignFolder(p, foreign);
  EXPECT_OK(e);
  return foreign;
}

#ifndef _WIN32

void chmodTo(const std::string& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p; }
void giveAway(const std::string& p) { ASSERT_EQ(::lchown(p.c_str(), nobody(), gid_t(-1)), 0) << p; }

std::string sub(const std::string& top, const std::string& rel, mode_t mode) {
  std::string p = paths::join({top, rel});
  EXPECT_OK(makeDirs(p));
  chmodTo(p, mode);
  return p;
}

// Runs the rows of the table below that need root (asRoot) or do not.
void checkFoldersOthersCanChange(bool asRoot) {
  struct Case {
    const char* what;
    bool asRoot;  // a folder of another user's (or group's) is made: only root can
    // Makes the folders under top; gives back the path to check and the
    // folder expected to be named ("" for none).
    std::function<std::pair<std::string, std::string>(const std::string& top)> make;
  };
  const Case cases[] = {
      {"a folder of one's own", false,
       [&](const std::string& top) { return std::pair{sub(top, "mine", 0755), std::string()}; }},
      {"one not made yet in a folder of one's own", false,
       [&](const std::string& top) { return std::pair{sub(top, "mine", 0700) + "/not/yet", std::string()}; }},
      {"a folder everyone may write", false,
       [&](const std::string& top) {
         std::string p = sub(top, "open", 0777);
         return std::pair{p, p};
       }},
      // (As root: root's own group is one, as every user's is on a system
      // that gives each user a group of their own.)
      {"a folder its group may write, the user's private group", true,
       [&](const std::string& top) { return std::pair{sub(top, "group", 0775), std::string()}; }},
      {"a folder a group of several users may write", true,
       [&](const std::string& top) {
         std::string p = sub(top, "group", 0775);
         EXPECT_EQ(::chown(p.c_str(), uid_t(-1), sharedGroup()), 0);
         return std::pair{p, p};
       }},
      {"one's own in a folder everyone may write", false,
       [&](const std::string& top) {
         std::string open = sub(top, "open", 0777);
         return std::pair{sub(top, "open/mine", 0755), open};
       }},
      {"one not made yet in a folder everyone may write", false,
       [&](const std::string& top) {
         std::string open = sub(top, "open", 0777);
         return std::pair{open + "/not/yet", open};
       }},
      {"one's own in a sticky folder everyone may write", false,
       [&](const std::string& top) {
         sub(top, "sticky", 01777);
         return std::pair{sub(top, "sticky/mine", 0755), std::string()};
       }},
      {"a sticky folder everyone may write itself", false,
       [&](const std::string& top) {
         std::string p = sub(top, "sticky", 01777);
         return std::pair{p, p};
       }},
      {"a link of one's own to a folder in one everyone may write", false,
       [&](const std::string& top) {
         std::string open = sub(top, "open", 0777);
         sub(top, "open/mine", 0755);
         EXPECT_EQ(::symlink((open + "/mine").c_str(), (top + "/link").c_str()), 0);
         return std::pair{top + "/link", open};
       }},
      {"a relative link that climbs out through a folder everyone may write", false,
       [&](const std::string& top) {
         std::string open = sub(top, "open", 0777);
         sub(top, "open/mine", 0755);
         sub(top, "here", 0755);
         EXPECT_EQ(::symlink("../open/mine", (top + "/here/link").c_str()), 0);
         return std::pair{top + "/here/link/deeper", open};
       }},
      {"a file where a folder would go", false,
       [&](const std::string& top) {
         std::string mine = sub(top, "mine", 0755);
         EXPECT_OK(writeFile(mine + "/file", "x", 0644));
         return std::pair{mine + "/file/below", std::string()};
       }},
      {"another user's folder", true,
       [&](const std::string& top) {
         std::string p = sub(top, "theirs", 0755);
         giveAway(p);
         return std::pair{p, p};
       }},
      {"one's own in another user's folder", true,
       [&](const std::string& top) {
         std::string theirs = sub(top, "theirs", 0755);
         std::string mine = sub(top, "theirs/mine", 0755);
         giveAway(theirs);
         return std::pair{mine, theirs};
       }},
      {"another user's folder in a sticky one", true,
       [&](const std::string& top) {
         sub(top, "sticky", 01777);
         std::string p = sub(top, "sticky/theirs", 0755);
         giveAway(p);
         return std::pair{p + "/deeper", p};
       }},
      {"another user's link in a sticky folder, to a folder of one's own", true,
       [&](const std::string& top) {
         std::string sticky = sub(top, "sticky", 01777);
         std::string mine = sub(top, "mine", 0755);
         EXPECT_EQ(::symlink(mine.c_str(), (sticky + "/link").c_str()), 0);
         giveAway(sticky + "/link");
         return std::pair{sticky + "/link", sticky + "/link"};
       }},
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (c.asRoot != asRoot) continue;
    SCOPED_TRACE(c.what);
    TempDir t;
    auto [path, want] = c.make(t.path());
    EXPECT_EQ(foreignOf(path), want);
    ran++;
  }
  EXPECT_GT(ran, 0);
}

TEST(Ownership, FoldersOthersCanChange) { checkFoldersOthersCanChange(false); }

TEST(Ownership, FoldersOfOtherUsersAndGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user or group";
  checkFoldersOthersCanChange(true);
}

TEST(Ownership, ARelativePathIsFoundFromTheWorkingFolder) {
  TempDir t;
  const std::string open = t.sub("open");
  chmodTo(open, 0777);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  std::string a = foreignOf("open/x"), b = foreignOf(".");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(a, open);
  EXPECT_EQ(b, "");
}

#else

TEST(Ownership, FoldersOthersCanChange) {
  struct Case {
    const char* what;
    std::function<std::pair<std::string, std::string>(TempDir& t)> make;
  };
  const Case cases[] = {
      {"a folder of one's own", [](TempDir& t) { return std::pair{t.sub("mine"), std::string()}; }},
      {"one not made yet in a folder of one's own",
       [](TempDir& t) { return std::pair{t.sub("mine") + "\\not\\yet", std::string()}; }},
      {"a folder everyone may write",
       [](TempDir& t) {
         std::string p = t.sub("open");
         letEveryoneIn(p);
         return std::pair{p, p};
       }},
      {"one's own in a folder everyone may write",
       [](TempDir& t) {
         std::string open = t.sub("open");
         std::string mine = t.sub("open/mine");
         letEveryoneIn(open);
         return std::pair{mine, open};
       }},
      {"one not made yet in a folder everyone may write",
       [](TempDir& t) {
         std::string open = t.sub("open");
         letEveryoneIn(open);
         return std::pair{open + "\\not\\yet", open};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    auto [path, want] = c.make(t);
    EXPECT_EQ(foreignOf(path), want);
  }
}

// The rule on descriptors that no test could give a real folder: other
// owners, the ACEs of a drive's root, inherit-only and generic rights.
TEST(Ownership, TheRuleOnDescriptors) {
  const std::string me = "S-1-5-21-1-2-3-1001", other = "S-1-5-21-1-2-3-1002";
  const std::string own = "(A;OICI;FA;;;" + me + ")";
  struct Case {
    const char* what;
    std::string sddl;
    bool itself;
    bool others;
  };
  const Case cases[] = {
      {"a folder made by us", "O:" + me + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" + own, true, false},
      {"owned by another user", "O:" + other + "D:P" + own, true, true},
      {"owned by the Administrators", "O:BAD:P" + own, true, false},
      {"owned by another user, on the way", "O:" + other + "D:P" + own, false, true},
      {"readable by the Users", "O:" + me + "D:" + own + "(A;OICI;0x1200a9;;;BU)", true, false},
      {"changeable by the Authenticated Users", "O:" + me + "D:" + own + "(A;OICI;0x1301bf;;;AU)", true, true},
      {"handed on to what is made inside", "O:" + me + "D:" + own + "(A;OICIIO;0x1301bf;;;AU)", true, true},
      {"handed on, on the way", "O:" + me + "D:" + own + "(A;OICIIO;0x1301bf;;;AU)", false, false},
      {"CREATOR OWNER", "O:" + me + "D:" + own + "(A;OICIIO;GA;;;CO)", true, false},
      {"generic write for everyone", "O:" + me + "D:" + own + "(A;;GW;;;WD)", true, true},
      {"generic all for another user, on the way", "O:" + me + "D:" + own + "(A;;GA;;;" + other + ")", false, true},
      {"delete for everyone, on the way", "O:" + me + "D:" + own + "(A;;SD;;;WD)", false, true},
      {"changing the DACL, on the way", "O:" + me + "D:" + own + "(A;;WD;;;" + other + ")", false, true},
      {"adding only, on the way", "O:" + me + "D:" + own + "(A;;0x100004;;;AU)", false, false},
      {"adding only, the folder itself", "O:" + me + "D:" + own + "(A;;0x100004;;;AU)", true, true},
      {"a drive's root, on the way",
       "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;0x100004;;;AU)(A;OICIIO;0x1301bf;;;AU)", false,
       false},
      {"denied to everyone", "O:" + me + "D:(D;OICI;FA;;;WD)" + own, true, false},
      {"no DACL at all", "O:" + me + "D:NO_ACCESS_CONTROL", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.sddl);
    // Wine reads NO_ACCESS_CONTROL as an empty DACL (no one let in), not
    // as none at all.
    if (underWine() && c.sddl.find("NO_ACCESS_CONTROL") != std::string::npos) continue;
    EXPECT_EQ(othersCanChange(c.sddl, me, c.itself), c.others);
  }
}

#endif

}  // namespace
