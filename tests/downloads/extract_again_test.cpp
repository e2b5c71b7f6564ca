// SPDX-License-Identifier: MIT
// Extracting over an earlier tree: what did not change is left as it is.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/paths.h"
#include "downloads/extract.h"
#include "extract_support.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace extracttest;
using namespace recomp::downloads;
namespace fs = std::filesystem;

namespace {

// The file's identity on its disk: a file replaced by a new one has another.
uint64_t fileId(const std::string& p) {
#ifdef _WIN32
  HANDLE h = CreateFileW(longPath(p).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
#else
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
#endif
}

const auto kOld = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

}  // namespace

// Each file of an earlier extraction, made old, then the archive again with
// some entries changed: what is the same stays, time and identity; what
// differs in any way is written anew and gets the current time, not the
// archive's. The result is what a fresh extraction makes.
TEST_F(Unzip, AgainOverATreeKeepsWhatDidNotChange) {
  const std::string same = sampleData(300000, 3);
  std::string flipped = same;
  flipped[150000] ^= 1;  // same size, another CRC-32
  struct Case {
    const char* what;
    Item before, after;
    std::function<void(const std::string& p)> change;  // to the file between the runs
    bool kept;
  };
  const std::vector<Case> cases = {
      {"unchanged", file("t/same.bin", same), file("t/same.bin", same), {}, true},
      {"unchanged and empty", file("t/empty", ""), file("t/empty", ""), {}, true},
      {"one byte differs", file("t/flip.bin", same), file("t/flip.bin", flipped), {}, false},
      {"longer", file("t/long.txt", "abc"), file("t/long.txt", "abcd"), {}, false},
      {"changed in the tree", file("t/edited.txt", "abc"), file("t/edited.txt", "abc"),
       [](const std::string& p) { ASSERT_OK(writeFile(p, "abd", 0644)); }, false},
#ifndef _WIN32
      // Only the permission bits differ: set, and the time stays.
      {"now executable", file("t/run.sh", "#!/bin/sh\n"), file("t/run.sh", "#!/bin/sh\n", 0755), {}, true},
      {"given other bits in the tree", file("t/mode.txt", "m"), file("t/mode.txt", "m"),
       [](const std::string& p) { ASSERT_OK(setMode(p, 0600)); }, true},
      // A link with the same bytes behind it is replaced by a file.
      {"a link to the same bytes", file("t/link.txt", "linked"), file("t/link.txt", "linked"),
       [](const std::string& p) {
         ASSERT_OK(writeFile(p + ".target", "linked", 0644));
         ASSERT_OK(removeFile(p));
         ASSERT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
       },
       false},
#endif
      // A file that shares its bytes with another place is replaced: the
      // tree then shares nothing with the outside that a build could write
      // through, and the other place keeps its bytes.
      {"a hard link with the same bytes", file("t/shared.txt", "shared"), file("t/shared.txt", "shared"),
       [](const std::string& p) { ASSERT_TRUE(hardLink(p, p + ".other")); }, false},
  };
  std::vector<Item> before, after;
  for (const Case& c : cases) before.push_back(c.before), after.push_back(c.after);
  ASSERT_OK(unzip(zipOf(before), dest));
  std::vector<uint64_t> ids;
  std::vector<fs::file_time_type> aged;
  for (const Case& c : cases) {
    const std::string p = at(c.after.name.substr(2));
    if (c.change) c.change(p);
    ASSERT_FALSE(HasFailure()) << c.what;
    std::error_code ec;
    fs::last_write_time(fs::path(p), kOld, ec);  // the link itself stays new: lstat says so below
    ids.push_back(fileId(p));
    // The time as the file holds it: mingw-w64's library sets it through
    // _wutime64, to the second.
    aged.push_back(fs::last_write_time(fs::path(p), ec));
    if (!c.kept) continue;
    ASSERT_FALSE(ec) << c.what;
    ASSERT_LE(aged.back(), kOld) << c.what;
    ASSERT_GT(aged.back(), kOld - std::chrono::seconds(2)) << c.what;
  }
  const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(5);
  ASSERT_OK(unzip(zipOf(after), dest));

  TempDir fresh;
  const std::string clean = fresh.sub("clean");
  ASSERT_OK(unzip(zipOf(after), clean));
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string rel = c.after.name.substr(2), p = at(rel);
    EXPECT_FALSE(isLink(p));
    EXPECT_EQ(slurp(p), c.after.data);
    const auto t = fs::last_write_time(fs::path(p));
    if (c.kept) {
      EXPECT_EQ(fileId(p), ids[i]);
      EXPECT_TRUE(t == aged[i]);
    } else {
      EXPECT_NE(fileId(p), ids[i]);
      EXPECT_GT(t, started);
    }
#ifndef _WIN32
    EXPECT_EQ(modeOf(p), modeOf(paths::join({clean, rel})));
    struct stat st;
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
#endif
  }
  EXPECT_EQ(slurp(at("shared.txt.other")), "shared");
}

#ifndef _WIN32
// A file the user does not own is not theirs to keep, even with the right
// bytes: it is replaced by one of theirs (as root, another user's file).
TEST_F(Unzip, AgainReplacesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string zip = zipOf({file("t/a.txt", "a")});
  ASSERT_OK(unzip(zip, dest));
  ASSERT_EQ(::chown(at("a.txt").c_str(), 65534, 65534), 0);
  ASSERT_OK(unzip(zip, dest));
  struct stat st;
  ASSERT_EQ(::lstat(at("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(slurp(at("a.txt")), "a");
}
#endif
