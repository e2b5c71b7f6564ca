// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "extract_support.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace extracttest;
using namespace recomp::downloads;
namespace fs = std::filesystem;

// A file of the folder that has a second name elsewhere (a copy made with
// hard links, a deduplicated tree) is replaced, never written through: the
// other name keeps its bytes, also when the entry fails half-way, and then
// the file itself stays as it was.
TEST_F(Unzip, NeverWritesThroughAHardLink) {
  Item badCrc = file("top/shared.txt", sampleData(3 << 20, 7));
  badCrc.badCrc = true;
  Item tooLong = file("top/shared.txt", sampleData(3 << 20, 9));
  tooLong.claimedSize = 1 << 20;
  struct Case {
    const char* what;
    Item item;
    std::string error;  // "" when the entry is written
  };
  const Case cases[] = {
      {"written", file("top/shared.txt", "from the archive"), ""},
      {"a checksum mismatch at its end", badCrc, "top/shared.txt: checksum mismatch"},
      {"more data than it should have, half-way", tooLong, "top/shared.txt: more data than the archive's directory says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string d = t.sub("dest"), other = t.file("elsewhere/shared.txt", "the other name's bytes");
    const std::string inTree = paths::join({d, "shared.txt"});
    ASSERT_TRUE(hardLink(other, inTree));
    Error err = unzip(zipOf({file("top/first.txt", "first"), c.item}), d);
    EXPECT_EQ(err.text(), c.error);
    EXPECT_EQ(slurp(other), "the other name's bytes");
    EXPECT_EQ(slurp(inTree), c.error.empty() ? "from the archive" : "the other name's bytes");
    EXPECT_EQ(listDir(d).size(), 2u);  // first.txt and shared.txt: no temporary file
  }
}

// A link in the folder from an earlier run (the setup's, or the user's) is
// never followed: where a folder must go it stops the extraction, where a
// file goes the file replaces the link itself. Nothing outside changes.
TEST_F(Unzip, NeverWritesThroughALink) {
  struct Case {
    const char* what;
    std::string link;    // under dest
    std::string target;  // under the outside folder; "" for the folder itself
    Item item;
    std::string refused;  // the link named in the error; "" when the entry replaces the link
  };
  const Case cases[] = {
      {"a folder link", "sub", "", file("top/sub/x.txt", "archive"), "sub"},
      {"a folder link further down", "s/t", "", file("top/s/t/u/v.txt", "archive"), "s/t"},
      {"a folder entry through a link", "sub", "", folder("top/sub/made/"), "sub"},
      {"a file link", "a.txt", "target.txt", file("top/a.txt", "archive"), ""},
      {"a dangling file link", "b.txt", "missing.txt", file("top/b.txt", "archive"), ""},
      // Windows cannot put a file in place of a folder link, nor safely remove one.
      {"a file link to a folder", "c", "", file("top/c", "archive"), kWindows ? "c" : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string d = t.sub("dest"), outside = t.sub("outside");
    t.file("outside/target.txt", "outside");
    const std::string link = paths::join({d, native(c.link)});
    ASSERT_OK(makeDirs(paths::dir(link)));
    const bool toFolder = c.target.empty();
    if (!makeLink(toFolder ? outside : paths::join({outside, c.target}), link, toFolder))
      GTEST_SKIP() << "this system makes no links for us";
    Error err = unzip(zipOf({file("top/first.txt", "first"), c.item}), d);
    if (!c.refused.empty()) {
      EXPECT_EQ(err.text(), "refusing to write through the link " + paths::join({d, native(c.refused)}));
      EXPECT_TRUE(isLink(link));
    } else {
      ASSERT_OK(err);
      EXPECT_FALSE(isLink(link));
      EXPECT_EQ(slurp(link), "archive");
    }
    EXPECT_EQ(slurp(paths::join({d, "first.txt"})), "first");
    std::vector<DirEntry> left = listDir(outside);
    ASSERT_EQ(left.size(), 1u) << left.back().name;
    EXPECT_EQ(left[0].name, "target.txt");
    EXPECT_EQ(slurp(paths::join({outside, "target.txt"})), "outside");
  }
}

// Folders are made one level at a time with nothing on the stack per level,
// so an entry 4000 folders deep extracts on a 1 MiB stack, past PATH_MAX on
// POSIX and past 260 characters on Windows.
TEST_F(Unzip, AnEntryThousandsOfFoldersDeep) {
  // Under Wine each call's cost grows with the path's depth (1500 levels of
  // CreateDirectoryW alone take minutes there), and the POSIX path it maps
  // to is bounded by PATH_MAX: 300 levels still go past 260 characters.
  const int depth = underWine() ? 300 : 4000;
  std::string rel;
  for (int i = 0; i < depth; i++) rel += "d/";
  const std::string zip = zipOf({file("top/" + rel + "deep.txt", "at the bottom"), file("top/after.txt", "after")});
  Error err;
  onSmallStack([&] { err = unzip(zip, dest); });
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("after.txt")), "after");
#ifdef _WIN32
  std::string data;
  ASSERT_OK(readFile(at(rel + "deep.txt"), data));
  EXPECT_EQ(data, "at the bottom");
#else
  // Read by walking down, one folder at a time: the full path is too long
  // for the system. Then rm, which walks the same way, clears it.
  int fd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; i++) {
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  int f = ::openat(fd, "deep.txt", O_RDONLY);
  ::close(fd);
  ASSERT_GE(f, 0);
  char buf[64];
  ssize_t n = ::read(f, buf, sizeof buf);
  ::close(f);
  EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "at the bottom");
  EXPECT_EQ(std::system(("rm -rf '" + dest + "/d'").c_str()), 0);
#endif
}
