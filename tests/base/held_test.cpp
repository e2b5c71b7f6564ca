// SPDX-License-Identifier: MIT
// Files of ours that must be neither lost nor left behind: temporary files
// held while in use (createHeld), the sweep that takes only those nobody
// holds (sweepUnheld), numbered files that never take a name in use, and
// making writes durable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const DirEntry& e : listDir(dir)) out.push_back(e.name);
  return out;
}

TEST(Held, AHeldFileIsReadAndWrittenAsAnyAndTheSweepLeavesIt) {
  TempDir t;
  const std::string p = t.path() + "/recomp-1.zip";
  File f;
  FileLock lock;
  ASSERT_OK(createHeld(p, 0600, f, lock));
  EXPECT_TRUE(lock.holds(p));
  ASSERT_OK(f.write("held bytes", 10));
  // The lock binds no read or write, through this handle or another
  // (Windows' locks would, on the bytes they cover).
  File reader;
  ASSERT_OK(reader.openRead(p));
  char buf[16];
  size_t got = 0;
  ASSERT_OK(reader.readAt(0, buf, sizeof buf, got));
  EXPECT_EQ(std::string(buf, got), "held bytes");
  ASSERT_OK(reader.close());
  EXPECT_TRUE(sweepUnheld(t.path(), "recomp-*.zip").empty());
  EXPECT_TRUE(fileExists(p));
  // A second one under the same name is refused.
  File again;
  FileLock againLock;
  EXPECT_TRUE(createHeld(p, 0600, again, againLock).is(Error::Kind::kExists));
  EXPECT_TRUE(fileExists(p));
  // Once its holder lets go, it is a leftover.
  ASSERT_OK(f.close());
  lock.release();
  EXPECT_EQ(sweepUnheld(t.path(), "recomp-*.zip"), std::vector<std::string>{paths::join({p})});
  EXPECT_FALSE(pathExists(p));
}

TEST(Held, TheSweepTakesOnlyItsPatternAndNeverAFolder) {
  TempDir t;
  for (const char* name : {"a.json.tmp12", "b.json.tmp3", "a.json", "a.json.tmpx", "tmp12", "c.zip.sha256.tmp9"})
    ASSERT_OK(writeFile(t.path() + "/" + name, "x", 0644));
  ASSERT_OK(makeDirs(t.path() + "/d.json.tmp5"));
  std::vector<std::string> removed = sweepReplaceLeftovers(t.path());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{paths::join({t.path(), "a.json.tmp12"}),
                                               paths::join({t.path(), "b.json.tmp3"}),
                                               paths::join({t.path(), "c.zip.sha256.tmp9"})}));
  EXPECT_EQ(names(t.path()), (std::vector<std::string>{"a.json", "a.json.tmpx", "d.json.tmp5", "tmp12"}));
  EXPECT_TRUE(sweepUnheld(t.path() + "/missing", "*").empty());
}

// A lock no longer names its file once the name is gone or another file
// has taken it: the sweep then leaves the name alone.
TEST(Held, ALockNamesItsFileOnly) {
  TempDir t;
  const std::string p = t.path() + "/x.part";
  ASSERT_OK(writeFile(p, "ours", 0644));
  FileLock lock;
  ASSERT_OK(lock.acquireExisting(p));
  EXPECT_TRUE(lock.holds(p));
  EXPECT_TRUE(FileLock().acquireExisting(p).is(Error::Kind::kBusy));
  EXPECT_TRUE(FileLock().acquireExisting(t.path() + "/missing").is(Error::Kind::kNotFound));
  FileLock none;
  EXPECT_FALSE(none.holds(p));
#ifndef _WIN32
  // Windows keeps a removed file's name until its last handle closes.
  const std::string other = t.file("other", "theirs");
  std::error_code ec;
  std::filesystem::rename(other, p, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(lock.holds(p));
#endif
  ASSERT_OK(removeFile(p));
  // Wine keeps a removed file openable, not marked, while a handle is open.
  if (!underWine()) {
    EXPECT_FALSE(lock.holds(p));
  }
}

TEST(Held, ReplaceFileLeavesNoTemporary) {
  TempDir t;
  const std::string p = t.path() + "/state.json";
  ASSERT_OK(replaceFile(p, "one", 0644));
  ASSERT_OK(replaceFile(p, "two", 0644));
  EXPECT_EQ(slurp(p), "two");
  EXPECT_EQ(names(t.path()), std::vector<std::string>{"state.json"});
}

// A name in use by anything gets the next number; nothing there is
// written over or followed.
TEST(Held, ANumberedFileTakesNoNameInUse) {
  TempDir t;
  EXPECT_EQ(numberedName("/l/b-20270103-183803.log", 1), "/l/b-20270103-183803.log");
  EXPECT_EQ(numberedName("/l/b-20270103-183803.log", 2), "/l/b-20270103-183803-2.log");
  EXPECT_EQ(numberedName("/l/noext", 3), "/l/noext-3");
  const std::string p = t.path() + "/b.log";
  ASSERT_OK(writeFile(p, "first", 0644));
  ASSERT_OK(makeDirs(t.path() + "/b-2.log"));
#ifndef _WIN32
  const std::string outside = t.file("outside", "kept");
  ASSERT_EQ(::symlink(outside.c_str(), (t.path() + "/b-3.log").c_str()), 0);
#else
  ASSERT_OK(writeFile(t.path() + "/b-3.log", "third", 0644));
#endif
  std::string made = p;
  std::FILE* f = openNumberedFile(made);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(made, t.path() + "/b-4.log");
  EXPECT_GE(std::fputs("new", f), 0);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(slurp(made), "new");
  EXPECT_EQ(slurp(p), "first");
#ifndef _WIN32
  EXPECT_EQ(slurp(outside), "kept");
#endif
  std::string missing = t.path() + "/no/such/folder.log";
  EXPECT_EQ(openNumberedFile(missing), nullptr);
}

TEST(Held, SyncsReturnOnceWritten) {
  TempDir t;
  File f;
  ASSERT_OK(f.createNew(t.path() + "/f", 0644));
  ASSERT_OK(f.write("x", 1));
  EXPECT_OK(f.sync());
  // Two folders of one disk, and one not made yet (its deepest folder counts).
  EXPECT_OK(syncDisks({t.path(), t.sub("a"), t.path() + "/not/yet"}));
  EXPECT_OK(syncDisks({}));
}

}  // namespace
