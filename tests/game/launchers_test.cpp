// SPDX-License-Identifier: MIT
// findLaunchers against real folders: the build folder is listed as it is
// named, and only the manifest's play pattern is matched; and
// trustedLaunchers, which offers them only from folders of one's own.
#include "game/launchers.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/ownership.h"
#include "base/paths.h"
#include "base/platform.h"
#include "support/owners.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::game;

const std::string kExt = kWindows ? ".cmd" : ".sh";

Manifest withPlay(const std::string& play) {
  Manifest m;
  m.repo = "qorvane/dravenhold-recomp";
  m.play = play;
  return m;
}

struct Case {
  const char* name;
  std::string root;  // under the temporary folder
  std::string play;
  std::vector<std::string> files;  // made under the temporary folder
  std::vector<std::string> want;   // relative to the build folder
};

TEST(FindLaunchers, TheBuildFolderIsListedNotMatched) {
  const std::string launcher = "Dravenhold (recomp)" + kExt;
  const Case cases[] = {
      // "[Games]" read as a pattern is one of G, a, m, e, s: the folder "a" would answer.
      {"a folder named like a class", "[Games]", "Dravenhold*(recomp)" + kExt,
       {"[Games]/dravenhold-recomp/" + launcher, "a/dravenhold-recomp/" + launcher}, {launcher}},
      {"a folder named like a class, nothing in it", "[Games]", "Dravenhold*(recomp)" + kExt,
       {"a/dravenhold-recomp/" + launcher}, {}},
      {"a folder with a star and a question mark", kWindows ? "R&D (x86)" : "R*D ?x86", "Dravenhold*(recomp)" + kExt,
       {std::string(kWindows ? "R&D (x86)" : "R*D ?x86") + "/dravenhold-recomp/" + launcher,
        "RD x86/dravenhold-recomp/" + launcher},
       {launcher}},
      // The pattern keeps its own rules.
      {"a class in the pattern", "Games", "Dravenhold [AB] (recomp)" + kExt,
       {"Games/dravenhold-recomp/Dravenhold A (recomp)" + kExt, "Games/dravenhold-recomp/Dravenhold C (recomp)" + kExt},
       {"Dravenhold A (recomp)" + kExt}},
      {"a pattern over a folder level", "Games", "bin*/Dravenhold*" + kExt,
       {"Games/dravenhold-recomp/bin64/Dravenhold" + kExt, "Games/dravenhold-recomp/Dravenhold" + kExt},
       {paths::join({"bin64", "Dravenhold" + kExt})}},
      {"a broken pattern", "Games", "Dravenhold[" + kExt, {"Games/dravenhold-recomp/Dravenhold[" + kExt}, {}},
      {"no build folder", "Games", "*" + kExt, {"Games/other/" + launcher}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    for (const std::string& f : c.files) t.file(f, "x");
    const std::string root = paths::join({t.path(), c.root});
    std::vector<std::string> want;
    for (const std::string& w : c.want) want.push_back(paths::join({root, "dravenhold-recomp", w}));
    EXPECT_EQ(findLaunchers(withPlay(c.play), root), want);
  }
}

// What another user of the computer could plant or change: the launchers
// are not offered at all, and the reason names what is refused, as a
// build's does. Rows that give a file to another user need root.
void checkTrusted(bool asRoot) {
  const std::string launcher = "Dravenhold (recomp)" + kExt;
  struct Case {
    const char* what;
    bool asRoot;
    std::string play;
    // Makes the folders under root; gives back what the refusal names ("":
    // none, the launchers offered).
    std::function<std::string(const std::string& root, const std::string& repo)> make;
  };
  const Case cases[] = {
      {"folders of one's own", false, "Dravenhold*" + kExt,
       [](const std::string&, const std::string&) { return std::string(); }},
      {"a root everyone may write, a launcher planted in it", false, "Dravenhold*" + kExt,
       [](const std::string& root, const std::string&) {
         letEveryoneIn(root);
         return root;
       }},
      {"a build folder everyone may write", false, "Dravenhold*" + kExt,
       [](const std::string&, const std::string& repo) {
         letEveryoneIn(repo);
         return repo;
       }},
      {"a launcher everyone may write", false, "Dravenhold*" + kExt,
       [&](const std::string&, const std::string& repo) {
         const std::string p = paths::join({repo, launcher});
         letEveryoneIn(p);
         return p;
       }},
      {"a launcher in a folder everyone may write", false, "bin/Dravenhold*" + kExt,
       [](const std::string&, const std::string& repo) {
         const std::string bin = paths::join({repo, "bin"});
         letEveryoneIn(bin);
         return bin;
       }},
#ifndef _WIN32
      {"a launcher of another user's", true, "Dravenhold*" + kExt,
       [&](const std::string&, const std::string& repo) {
         const std::string p = paths::join({repo, launcher});
         EXPECT_EQ(::chown(p.c_str(), nobody(), gid_t(-1)), 0);
         return p;
       }},
#endif
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (c.asRoot != asRoot) continue;
    SCOPED_TRACE(c.what);
    ran++;
    TempDir t;
    const std::string root = t.sub("root"), repo = t.sub("root/dravenhold-recomp");
    t.file("root/dravenhold-recomp/" + launcher, "x");
    t.file("root/dravenhold-recomp/bin/" + launcher, "x");
    const std::string named = c.make(root, repo);
    const Manifest m = withPlay(c.play);
    const Launchers got = trustedLaunchers(m, root);
    if (named.empty()) {
      EXPECT_EQ(got.files, findLaunchers(m, root));
      EXPECT_EQ(got.files.size(), 1u);
      EXPECT_EQ(got.refused, "");
    } else {
      EXPECT_EQ(got.files, std::vector<std::string>{});
      EXPECT_EQ(got.refused, foreignFolderText(named));
    }
  }
  EXPECT_GT(ran, 0);
}

TEST(TrustedLaunchers, NoneFromWhatOthersCanChange) { checkTrusted(false); }

TEST(TrustedLaunchers, NoneOfAnotherUsersFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "no test can give a file another owner on Windows";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  checkTrusted(true);
#endif
}

// Without a build folder there is nothing to offer and nothing to refuse,
// even where others could write: the build, when asked for, says so.
TEST(TrustedLaunchers, NoBuildFolderNoRefusal) {
  TempDir t;
  const std::string root = t.sub("open");
  letEveryoneIn(root);
  const Launchers got = trustedLaunchers(withPlay("*" + kExt), root);
  EXPECT_TRUE(got.files.empty());
  EXPECT_EQ(got.refused, "");
}

}  // namespace
