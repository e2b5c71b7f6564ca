// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "extract_support.h"
#include "support/filelimit.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace extracttest;
using namespace recomp::downloads;
namespace fs = std::filesystem;

TEST_F(Unzip, StripsTheTopFolderAndWritesEveryKindOfEntry) {
  std::vector<Item> items = {
      folder("proj-0123abc/"),
      file("proj-0123abc/README.md", "# readme\n"),
      file("proj-0123abc/src/deep/nested/code.c", sampleData(20000)),  // no folder entries
      file("proj-0123abc/run.sh", "#!/bin/sh\n", 0755),
      file("proj-0123abc/secret", "s", 0600),
      file("proj-0123abc/tool", "t", 0744),
      dosFile("proj-0123abc/DOS.TXT", "dos"),
      dosFile("proj-0123abc/RO.TXT", "ro", 0x21),
      folder("proj-0123abc/empty/"),
      symlinkTo("proj-0123abc/link", "README.md"),
      file("toplevel.txt", "dropped"),
      file("top\\level.txt", "dropped too"),  // no "/": a top-level name everywhere
      file("/abs/olute.txt", "kept inside"),     // the empty first element is dropped
  };
  Error err = unzip(zipOf(items), dest);
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("README.md")), "# readme\n");
  EXPECT_EQ(slurp(at("src/deep/nested/code.c")), items[2].data);
  EXPECT_EQ(slurp(at("DOS.TXT")), "dos");
  EXPECT_TRUE(isDir(at("empty")));
  EXPECT_FALSE(exists(at("link")));
  EXPECT_FALSE(exists(at("proj-0123abc")));
  EXPECT_FALSE(exists(at("toplevel.txt")));
  EXPECT_FALSE(exists(paths::join({tmp.path(), "toplevel.txt"})));
  EXPECT_TRUE(listDir(tmp.path()).size() == 2u);  // dest and the archives
  EXPECT_EQ(slurp(at("abs/olute.txt")), "kept inside");
#ifndef _WIN32
  const unsigned dirMode = 0755 & ~currentUmask();
  const std::pair<const char*, unsigned> modes[] = {
      {"README.md", 0644}, {"run.sh", 0755}, {"secret", 0644},     {"tool", 0744},         {"DOS.TXT", 0644},
      {"RO.TXT", 0644},    {"empty", dirMode}, {"src", dirMode}, {"src/deep/nested", dirMode},
  };
  for (const auto& [rel, mode] : modes) EXPECT_EQ(modeOf(at(rel)), mode) << rel;
#endif
}

TEST_F(Unzip, ModesDoNotDependOnTheCreationMask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits";
#else
  mode_t old = ::umask(077);
  Error err = unzip(zipOf({file("t/run.sh", "x", 0755), file("t/plain", "y", 0600)}), dest);
  ::umask(old);
  ASSERT_OK(err);
  EXPECT_EQ(modeOf(at("run.sh")), 0755u);
  EXPECT_EQ(modeOf(at("plain")), 0644u);
#endif
}

TEST_F(Unzip, StopsAtAnEntryOutsideTheFolder) {
  for (const char* bad : {"top/../x", "top/a/../../x", "top/./", "top/a/..", "top/../dest-sibling/x"}) {
    SCOPED_TRACE(bad);
    TempDir t;
    std::string d = t.sub("dest");
    Error err = unzip(zipOf({file("top/before.txt", "b"), file(bad, "evil"), file("top/after.txt", "a")}), d);
    EXPECT_EQ(err.text(), std::string(bad) + ": a path outside the folder");
    EXPECT_EQ(slurp(paths::join({d, "before.txt"})), "b");
    EXPECT_FALSE(exists(paths::join({d, "after.txt"})));
    EXPECT_FALSE(exists(paths::join({t.path(), "x"})));
    EXPECT_FALSE(exists(paths::join({t.path(), "dest-sibling"})));
  }
}

// A failed entry leaves nothing half-written, whether it was new or was to
// replace a file of an earlier run, which stays whole: the new one is
// written beside it and moved over it only at the end. The files before it
// are in place; on one worker none after it, on several one after it may
// be, but only whole.
TEST_F(Unzip, AFailedEntryLeavesNothingHalfWritten) {
  Item badCrc = file("top/b.bin", sampleData(3 << 20, 5));
  badCrc.badCrc = true;
  Item tooLong = file("top/b.bin", sampleData(3 << 20, 6));
  tooLong.claimedSize = 2 << 20;
  Item tooLongStored = tooLong;
  tooLongStored.method = 0;
  struct Case {
    const char* what;
    Item item;
    std::string error;
  };
  const Case cases[] = {
      {"checksum mismatch", badCrc, "top/b.bin: checksum mismatch"},
      {"inflates past its size", tooLong, "top/b.bin: more data than the archive's directory says"},
      {"stored past its size", tooLongStored, "top/b.bin: more data than the archive's directory says"},
  };
  for (unsigned workers : {1u, 4u})
    for (bool earlier : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (earlier ? ", over an earlier file, " : ", ") + std::to_string(workers));
        TempDir t;
        std::string d = t.sub("dest");
        if (earlier) {
          ASSERT_OK(writeFile(paths::join({d, "b.bin"}), "from an earlier run", 0644));
        }
        UnzipOptions opt;
        opt.workers = workers;
        Error err = unzip(zipOf({file("top/a.txt", "a"), c.item, file("top/c.txt", "c")}), d, opt);
        EXPECT_EQ(err.text(), c.error);
        EXPECT_EQ(slurp(paths::join({d, "a.txt"})), "a");
        if (earlier) {
          EXPECT_EQ(slurp(paths::join({d, "b.bin"})), "from an earlier run");
        } else {
          EXPECT_FALSE(exists(paths::join({d, "b.bin"})));
        }
        const bool after = exists(paths::join({d, "c.txt"}));
        if (workers == 1) {
          EXPECT_FALSE(after);
        }
        if (after) {
          EXPECT_EQ(slurp(paths::join({d, "c.txt"})), "c");
        }
        EXPECT_EQ(listDir(d).size(), (earlier ? 2u : 1u) + after);  // no temporary file either
      }
    }
}

TEST_F(Unzip, LeavesOutATopLevelGitFolder) {
  Error err = unzip(zipOf({folder("top/"), folder("top/.git/"), file("top/.git/HEAD", "ref: refs/heads/main\n"),
                           file("top/.git/objects/ab/cdef", "x"), file("top/.gitignore", "build/\n"),
                           file("top/sub/.git/keep", "deeper ones are only files"), file("top/README", "r")}),
                  dest);
  ASSERT_OK(err);
  EXPECT_FALSE(exists(at(".git")));
  EXPECT_EQ(slurp(at(".gitignore")), "build/\n");
  EXPECT_EQ(slurp(at("sub/.git/keep")), "deeper ones are only files");
  EXPECT_EQ(slurp(at("README")), "r");
}

// Sizes come from the directory, which the reader holds every entry to: an
// archive that declares more than the disk holds is refused before any
// byte is written.
TEST_F(Unzip, RefusesSourcesLargerThanTheFreeSpace) {
  Item huge = file("top/huge.bin", sampleData(1000));
  huge.claimedSize = int64_t(1) << 50;  // 1 PiB
  const std::string d = paths::join({tmp.path(), "new", "dest"});
  Error err = unzip(zipOf({file("top/a.txt", "a"), huge}), d);
  EXPECT_TRUE(err.is(Error::Kind::kNoSpace)) << err.text();
  // 2^50 bytes, the 4 KiB of a.txt and the reserve, rounded up.
  const std::string pre = "Not enough disk space in " + d + ": the sources need 1125900.0 GB, ";
  EXPECT_EQ(err.text().substr(0, pre.size()), pre);
  EXPECT_TRUE(endsWith(err.text(), " GB is free.") || endsWith(err.text(), " MB is free.")) << err.text();
  EXPECT_FALSE(exists(paths::join({tmp.path(), "new"})));
}

#ifndef _WIN32
// The disk fills up during the extraction: a child process whose file size
// limit is 1 MiB (and that ignores SIGXFSZ, so a write fails instead)
// extracts an archive with a 3 MiB file. The error says so, the file is
// removed, and what came before stays.
TEST_F(Unzip, ADiskFilledMidwayLeavesNothingHalfWritten) {
  const std::string zip = zipOf({file("top/small.txt", "small"), file("top/big.bin", sampleData(3 << 20, 8)),
                                 file("top/after.txt", "after")});
  const std::optional<std::string> report = reportUnderFileLimit(1 << 20, [&] {
    UnzipOptions one;
    one.workers = 1;  // on several, after.txt may be whole before big.bin fails
    Error e = unzip(zip, dest, one);
    return std::to_string(int(e.kind())) + " " + e.text();
  });
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, std::to_string(int(Error::Kind::kNoSpace)) + " Not enough disk space in " + dest + ": write " +
                        at("big.bin") + ": File too large");
  EXPECT_EQ(slurp(at("small.txt")), "small");
  EXPECT_FALSE(exists(at("big.bin")));
  EXPECT_FALSE(exists(at("after.txt")));
}
#endif

TEST_F(Unzip, RunningAgainOverwritesAndKeepsOtherFiles) {
  std::string zip = zipOf({file("top/a.txt", "archive a"), file("top/sub/b.txt", "archive b", 0755)});
  ASSERT_OK(unzip(zip, dest));
  // Changed, shortened, re-moded and extra files before the second run.
  ASSERT_OK(writeFile(at("a.txt"), "a local edit that is longer than the original", 0644));
  ASSERT_OK(writeFile(at("sub/b.txt"), "b", 0600));
  ASSERT_OK(setMode(at("sub/b.txt"), 0600));
  ASSERT_OK(writeFile(at("sub/mine.txt"), "mine", 0644));
  Error err = unzip(zip, dest);
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("a.txt")), "archive a");
  EXPECT_EQ(slurp(at("sub/b.txt")), "archive b");
  EXPECT_EQ(slurp(at("sub/mine.txt")), "mine");
#ifndef _WIN32
  EXPECT_EQ(modeOf(at("sub/b.txt")), 0755u);
#endif
}

// A NUL ends a name for the system: "a\0b" would be written as "a".
TEST_F(Unzip, RefusesANameHoldingANul) {
  using namespace std::string_literals;
  for (const std::string& bad : {"top/a\0b.txt"s, "top/d\0ir/x.txt"s, "top/d\0ir/"s}) {
    SCOPED_TRACE(bad.substr(4));
    TempDir t;
    std::string d = t.sub("dest");
    Item it = bad.back() == '/' ? folder(bad) : file(bad, "x");
    Error err = unzip(zipOf({it}), d);
    ASSERT_TRUE(err);
    EXPECT_TRUE(listDir(d).empty()) << listDir(d)[0].name;
  }
}

TEST_F(Unzip, ReportsTheReaderAndFileSystemErrors) {
  // No archive at all: the reader's error.
  Error err = unzip(paths::join({tmp.path(), "missing.zip"}), dest);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("missing.zip"), std::string::npos) << err.text();
  // A file where a folder must go.
  ASSERT_OK(writeFile(at("sub"), "in the way", 0644));
  err = unzip(zipOf({file("top/sub/x.txt", "x")}), dest);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("sub"), std::string::npos) << err.text();
}

#ifdef _WIN32
TEST_F(Unzip, WindowsRefusesDevicesColonsAndBackslashEscapes) {
  for (const char* bad : {"top/con.txt", "top/sub/AUX", "top/a\\..\\..\\x", "top/x:stream", "top/COM1.log"}) {
    SCOPED_TRACE(bad);
    Error err = unzip(zipOf({file("top/before.txt", "b"), file(bad, "evil")}), dest);
    EXPECT_EQ(err.text(), std::string(bad) + ": a path outside the folder");
    EXPECT_EQ(slurp(at("before.txt")), "b");
    EXPECT_FALSE(exists(paths::join({tmp.path(), "x"})));
  }
}
#else
TEST_F(Unzip, ElsewhereABackslashIsPartOfTheName) {
  Error err = unzip(zipOf({file("top/a\\..\\..\\x", "odd"), file("top/con.txt", "fine here")}), dest);
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("a\\..\\..\\x")), "odd");
  EXPECT_EQ(slurp(at("con.txt")), "fine here");
}
#endif
