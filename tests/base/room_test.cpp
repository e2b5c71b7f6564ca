// SPDX-License-Identifier: MIT
// The room on a disk: a filesystem of the test's own that is filled, and a
// folder that does not exist yet, asked through its deepest folder.
#include "base/room.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/platform.h"
#include "base/text.h"
#include "support/testutil.h"
#include "support/tmpfs.h"

namespace recomp::base {
namespace {

TEST(Room, OfAFolderToBeMadeIsItsDisks) {
  TempDir tmp;
  Room here, below;
  ASSERT_OK(freeRoom(tmp.path(), here));
  ASSERT_OK(freeRoom(tmp.path() + "/not/made/yet", below));
  EXPECT_GT(here.free, 0u);
  EXPECT_EQ(below.volume, here.volume);
  if (kWindows) {
    EXPECT_EQ(here.volume.size(), 2u) << here.volume;  // "C:"
    EXPECT_EQ(here.volume[1], ':') << here.volume;
  } else {
    EXPECT_TRUE(startsWith(tmp.path(), here.volume)) << here.volume << " holds " << tmp.path();
  }
}

#ifndef _WIN32
TEST(Room, OfAFilesystemThatFillsUp) {
  Tmpfs disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  Room empty;
  ASSERT_OK(freeRoom(disk.path() + "/recomp/dravenhold-recomp", empty));
  EXPECT_EQ(empty.volume, disk.path());
  EXPECT_EQ(empty.free, uint64_t(4 << 20));
  ASSERT_OK(writeFile(disk.path() + "/fill", std::string(3 << 20, 'x'), 0644));
  Room full;
  ASSERT_OK(freeRoom(disk.path(), full));
  EXPECT_EQ(full.free, uint64_t(1 << 20));
}
#endif

}  // namespace
}  // namespace recomp::base
