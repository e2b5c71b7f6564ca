// SPDX-License-Identifier: MIT
// findLaunchers against real folders: the build folder is listed as it is
// named, and only the manifest's play pattern is matched.
#include "game/launchers.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/platform.h"
#include "support/testutil.h"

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

}  // namespace
