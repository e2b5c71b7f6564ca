// SPDX-License-Identifier: MIT
// Removing a tree, against real folders: links inside go as links and what
// they lead to stays, the spared folder stays, a failure half-way names its
// file and a second removal finishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/files.h"
#include "base/paths.h"
#include "base/walk.h"
#include "support/links.h"
#include "support/stuck.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <sys/stat.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

// A folder that holds the tree, and one outside it whose files must stay.
struct Space {
  TempDir t;
  std::string root = t.sub("root");
  std::string tree = t.sub("root/build");
  std::string outside = t.sub("outside");
  std::string keptFile = t.file("outside/file.txt", "outside's file");
  std::string keptInFolder = t.file("outside/folder/a.txt", "outside's folder's file");

  std::string in(const std::string& rel) const { return paths::join({tree, rel}); }
  void expectOutsideWhole() const {
    EXPECT_EQ(slurp(keptFile), "outside's file");
    EXPECT_EQ(slurp(keptInFolder), "outside's folder's file");
  }
};

class Walk : public ::testing::Test, public Space {};

// Each tree holds some files of its own besides what the case adds.
TEST_F(Walk, RemovesATreeAndNothingALinkInItLeadsTo) {
  struct Case {
    const char* what;
    std::function<bool(Space&)> make;  // false: this system makes no such link
    // Wine opens a link only as what it leads to (and lists no dangling
    // one): such a link stays there, and the removal stops at it (or at
    // its folder).
    bool stopsUnderWine;
  };
  const Case cases[] = {
      {"a link to a folder outside",
       [](Space& w) { return makeLink(paths::join({w.outside, "folder"}), w.in("sub/link"), true); }, true},
      {"a link to a file outside", [](Space& w) { return makeLink(w.keptFile, w.in("sub/link.txt"), false); }, true},
      {"a junction to a folder outside",
       [](Space& w) { return makeJunction(paths::join({w.outside, "folder"}), w.in("sub/junction")); }, true},
      {"a dangling link", [](Space& w) { return makeLink(w.in("missing"), w.in("dangling"), false); }, true},
      {"folders deeper than the walk holds open",
       [](Space& w) {
         std::string rel;
         for (int i = 0; i < 120; i++) rel += (rel.empty() ? "" : "/") + std::string("d") + std::to_string(i);
         w.t.file("root/build/" + rel + "/deep.txt", "deep");
         return true;
       },
       false},
      {"read-only files",
       [](Space& w) {
         const std::string p = w.t.file("root/build/sub/read-only.txt", "read-only");
#ifdef _WIN32
         return SetFileAttributesW(longPath(p).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
         return ::chmod(p.c_str(), 0444) == 0;
#endif
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Space w;
    const std::string& root = w.root;
    w.t.file("root/build/top.txt", "top");
    w.t.file("root/build/sub/one.bin", std::string(10000, 'x'));
    w.t.file("root/build/sub/two/three.txt", "three");
    if (!c.make(w)) {
      std::printf("skipped %s: this system makes no such link for us\n", c.what);
      continue;
    }
    TreeSize measured, removed;
    ASSERT_OK(measureTree(root, "build", {}, measured));
    EXPECT_GE(measured.files, 3u);
    EXPECT_GE(measured.bytes, 10000u);
    uint64_t told = 0;
    TreeOptions opt;
    opt.removed = [&](uint64_t room) { told += room; };
    Error e = removeTree(root, "build", opt, removed);
    w.expectOutsideWhole();
    if (underWine() && c.stopsUnderWine) {
      EXPECT_TRUE(e);
      if (std::string(c.what) != "a dangling link") {
        EXPECT_NE(e.text().find(": this system opens only what the link leads to, so the link stays"),
                  std::string::npos)
            << e.text();
      }
      EXPECT_TRUE(pathExists(w.tree));
      continue;
    }
    ASSERT_OK(e);
    EXPECT_FALSE(pathExists(w.tree));
    EXPECT_TRUE(isDir(root)) << "the folder that held the tree stays";
    EXPECT_EQ(removed.files, measured.files);
    EXPECT_EQ(removed.bytes, measured.bytes);
    EXPECT_EQ(told, measured.bytes);
  }
}

// The spared folder (the game, inside the build folder) stays whole, with
// the folders on its way; everything else goes.
TEST_F(Walk, SparesOneFolderAndTheWayToIt) {
  const std::string game = t.file("root/build/game/System/Dravenhold.exe", "the game");
  t.file("root/build/game/Save/slot1", "a save");
  t.file("root/build/tools/setup.ps1", "setup");
  t.file("root/build/top.txt", "top");
  TreeOptions opt;
  opt.spare.emplace();
  ASSERT_TRUE(fileIdOf(in("game"), *opt.spare));
  TreeSize measured, removed;
  ASSERT_OK(measureTree(root, "build", opt, measured));
  EXPECT_EQ(measured.files, 2u) << "the game's files are not counted";
  EXPECT_TRUE(measured.spared);
  ASSERT_OK(removeTree(root, "build", opt, removed));
  EXPECT_TRUE(removed.spared);
  EXPECT_EQ(slurp(game), "the game");
  EXPECT_EQ(slurp(in("game/Save/slot1")), "a save");
  std::vector<DirEntry> left = listDir(tree);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "game");

  // The spared folder as the tree itself: nothing goes.
  opt.spare.emplace();
  ASSERT_TRUE(fileIdOf(tree, *opt.spare));
  ASSERT_OK(removeTree(root, "build", opt, removed));
  EXPECT_TRUE(removed.spared);
  EXPECT_EQ(slurp(game), "the game");
}

// The tree named must be a real folder below a real folder: a link there is
// refused, and so is a folder that became a link since it was listed (the
// walk enters each folder by openIn).
TEST_F(Walk, RefusesALinkInPlaceOfAFolder) {
  if (!makeLink(paths::join({outside, "folder"}), paths::join({root, "linked"}), true))
    GTEST_SKIP() << "this system makes no links for us";
  TreeSize s;
  Error e = removeTree(root, "linked", {}, s);
  EXPECT_EQ(e.text(), paths::join({root, "linked"}) + ": a link, not a folder");
  e = removeTree(root, paths::join({"linked", "a.txt"}), {}, s);
  EXPECT_EQ(e.text(), paths::join({root, "linked"}) + ": a link, not a folder");
  Folder parent, child;
  ASSERT_OK(parent.open(root));
  e = child.openIn(parent, "linked");
  EXPECT_EQ(e.text(), paths::join({root, "linked"}) + ": a link, not a folder");
  EXPECT_FALSE(child.isOpen());
  expectOutsideWhole();
  for (const char* bad : {"", ".", "..", "../outside"})
    EXPECT_TRUE(removeTree(root, bad, {}, s)) << bad;
  expectOutsideWhole();
  EXPECT_OK(removeTree(root, "not-there", {}, s)) << "nothing there: removed already";
}

// Something in the tree that cannot go stops the removal with its path;
// once it can, a second removal finishes.
TEST_F(Walk, AFailureHalfWayNamesItsFileAndASecondRemovalFinishes) {
  t.file("root/build/a.txt", "a");
  t.file("root/build/sub/b.txt", "b");
  const std::string stuck = t.file("root/build/sub/stuck.txt", "stuck");
  Stuck held(stuck);
  if (!held.held()) GTEST_SKIP() << "no file here can be made one that cannot be removed";
  TreeSize s;
  Error e = removeTree(root, "build", {}, s);
  EXPECT_EQ(e.text().rfind(stuck + ": ", 0), 0u) << e.text();
  EXPECT_EQ(slurp(stuck), "stuck");
  held.release();
  ASSERT_OK(removeTree(root, "build", {}, s));
  EXPECT_FALSE(pathExists(tree));
}

TEST_F(Walk, StopsWhenAsked) {
  t.file("root/build/a.txt", "a");
  std::stop_source stop;
  stop.request_stop();
  TreeOptions opt;
  opt.stop = stop.get_token();
  TreeSize s;
  EXPECT_TRUE(removeTree(root, "build", opt, s).is(Error::Kind::kCancelled));
  EXPECT_EQ(slurp(in("a.txt")), "a");
}

}  // namespace
