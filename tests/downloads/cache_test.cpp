// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "downloads/cache.h"
#include "downloads/download.h"
#include "downloads/fetch.h"
#include "downloads/hosts.h"
#include "downloads/sha256.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"
#include "fetch_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace fetchtest;

TEST(Progress, TextsForPeople) {
  const std::tuple<uint64_t, int64_t, double, const char*> cases[] = {
      {45200000, 120000000, 8100000, "Downloading o/r: 45.2 MB of 120.0 MB (8.1 MB/s)"},
      {45200000, -1, 8100000, "Downloading o/r: 45.2 MB (8.1 MB/s)"},
      {0, 0, 0, "Downloading o/r: 0 bytes of 0 bytes (0 bytes/s)"},
      {999, 1000, 999.6, "Downloading o/r: 999 bytes of 1.0 KB (1.0 KB/s)"},
      {999949, 999950, 1e9, "Downloading o/r: 999.9 KB of 1.0 MB (1.0 GB/s)"},
      {12345678901, 12345678901, 512, "Downloading o/r: 12.3 GB of 12.3 GB (512 bytes/s)"},
  };
  for (const auto& [got, total, rate, text] : cases) EXPECT_EQ(progressText("o/r", got, total, rate), text);
}

TEST(Cache, NamesOnlyArchivesOfCommits) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"o/r", kCommit, kKept},
      {"Qorvane-2/dravenhold_recomp.v2", kCommit, "Qorvane-2_dravenhold_recomp.v2_" + kCommit + ".zip"},
      {"o/r", "main", ""},                                   // a branch moves
      {"o/r", "v1.0", ""},                                   // so does a tag
      {"o/r", kCommit.substr(1), ""},                        // 39 digits
      {"o/r", "0123456789ABCDEF0123456789ABCDEF01234567", ""},  // the code host names commits in lower case
      {"o_x/r", kCommit, ""},                                // no owner holds "_": names stay apart
      {"o/..", kCommit, ""},
      {"o/r/x", kCommit, ""},
      {"o\\r", kCommit, ""},
      {"/r", kCommit, ""},
  };
  for (const auto& [repo, ref, name] : cases) EXPECT_EQ(archiveName(repo, ref), name) << repo << " " << ref;
}

TEST(Cache, EachGameHasItsOwnFolder) {
  TempDir t;
  ScopedEnv env{{"XDG_CACHE_HOME", t.path()}, {"LOCALAPPDATA", t.path()}};
  EXPECT_EQ(archiveCache("o/game"), paths::join({t.path(), "tarnwick", "archives", "o_game"}));
  EXPECT_EQ(archiveCache("o/../x"), "");
}

TEST(Cache, KeepsOnlyWhatItIsToldAndNeverADownloadUnderWay) {
  TempDir t;
  for (const char* f : {"o_r_a.zip", "o_r_a.zip.sha256", "o_r_b.zip", "o_r_b.zip.sha256", "o_r_c.zip.123.part",
                        "o_r_d.zip.sha256", "notes.txt"})
    t.file(f, "x");
  t.sub("folder.zip");
  keepOnly(t.path(), {"o_r_b.zip", ""});
  std::vector<std::string> left;
  for (const DirEntry& e : listDir(t.path())) left.push_back(e.name);
  // Each archive goes with its digest; a digest without its archive goes too.
  EXPECT_EQ(left, (std::vector<std::string>{"folder.zip", "notes.txt", "o_r_b.zip", "o_r_b.zip.sha256",
                                            "o_r_c.zip.123.part"}));
}

TEST(Cache, ASweepLeavesAnArchiveABuildHolds) {
  TempDir t;
  const std::string held = t.file("o_r_a.zip", "in use"), free = t.file("o_r_b.zip", "not in use");
  t.file("o_r_a.zip.sha256", "x");
  ArchiveHold hold, again;
  ASSERT_TRUE(hold.take(held));
  ASSERT_TRUE(again.take(held));  // two builds may share one
  EXPECT_FALSE(ArchiveHold().take(t.path() + "/o_r_missing.zip"));
  // The sweep of another installer: the same locks, from another open file.
  keepOnly(t.path(), {});
  EXPECT_EQ(slurp(held), "in use");
  EXPECT_TRUE(fileExists(held + ".sha256"));
  EXPECT_FALSE(fileExists(free));
  removeKept(held);
  EXPECT_TRUE(fileExists(held));
  hold.release();
  keepOnly(t.path(), {});
  EXPECT_TRUE(fileExists(held)) << "one hold is left";
  again.release();
  keepOnly(t.path(), {});
  EXPECT_FALSE(fileExists(held));
  EXPECT_FALSE(fileExists(held + ".sha256"));
  // A sweep under way (an exclusive lock) keeps a build from taking it.
  const std::string swept = t.file("o_r_c.zip", "being removed");
  base::File sweep;
  ASSERT_OK(sweep.openRead(swept));
  ASSERT_TRUE(tryLock(sweep, true));
  EXPECT_FALSE(ArchiveHold().take(swept));
}

// What a run that ended half-way left goes at the next start; what a
// running program holds stays, however old.
TEST(Cache, LeftoversThatNoProgramHoldsGo) {
  TempDir t;
  std::string temp = t.sub("tmp"), cacheHome = t.sub("cache");
  ScopedEnv env{{"TMPDIR", temp}, {"TMP", temp}, {"TEMP", temp}, {"XDG_CACHE_HOME", cacheHome}, {"LOCALAPPDATA", cacheHome}};
  const std::string game = paths::join({cacheHome, "tarnwick", "archives", "o_game"});
  struct File {
    std::string path;
    bool held, goes;
  };
  const std::vector<File> files = {
      {paths::join({temp, "recomp-123.zip"}), false, true},
      {paths::join({temp, "recomp-456.zip"}), true, false},  // a download under way
      {paths::join({temp, "other-123.zip"}), false, false},
      {paths::join({game, kKept + ".77.part"}), false, true},
      {paths::join({game, kKept + ".78.part"}), true, false},
      {paths::join({game, kKept + ".sha256.tmp4242"}), false, true},
      {paths::join({game, kKept + ".sha256.tmp4343"}), true, false},
      {paths::join({game, kKept}), false, false},  // a kept archive stays
  };
  std::vector<std::unique_ptr<base::File>> open;
  std::vector<std::unique_ptr<FileLock>> locks;
  std::vector<std::string> gone;
  for (const File& f : files) {
    ASSERT_OK(makeDirs(paths::dir(f.path)));
    if (f.held) {
      open.push_back(std::make_unique<base::File>());
      locks.push_back(std::make_unique<FileLock>());
      ASSERT_OK(createHeld(f.path, 0600, *open.back(), *locks.back()));
      ASSERT_OK(open.back()->write("x", 1));
    } else {
      ASSERT_OK(writeFile(f.path, "x", 0644));
    }
    if (f.goes) gone.push_back(f.path);
  }
  std::vector<std::string> removed = removeLeftovers();
  std::sort(removed.begin(), removed.end());
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(removed, gone);
  for (const File& f : files) EXPECT_EQ(fileExists(f.path), !f.goes) << f.path;
  // Once its holder lets go, a held one is a leftover too.
  locks.clear();
  open.clear();
  EXPECT_EQ(removeLeftovers().size(), 3u);
}
