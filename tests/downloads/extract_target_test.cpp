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

TEST(EntryTarget, StripsTheTopFolderAndKeepsEntriesInside) {
  struct Case {
    std::string name;
    Target unix;
    std::string unixPath;  // under /d/dest
    Target win;
    std::string winPath;   // under C:\d\dest
  };
  const Target in = Target::kInside, out = Target::kOutside, skip = Target::kSkip;
  const Case cases[] = {
      {"top/", skip, "", skip, ""},
      {"README", skip, "", skip, ""},
      {"top/a.txt", in, "/d/dest/a.txt", in, "C:\\d\\dest\\a.txt"},
      {"top/sub/deep/f", in, "/d/dest/sub/deep/f", in, "C:\\d\\dest\\sub\\deep\\f"},
      {"top/sub/", in, "/d/dest/sub", in, "C:\\d\\dest\\sub"},
      {"top/a/./b//c", in, "/d/dest/a/b/c", in, "C:\\d\\dest\\a\\b\\c"},
      {"top/a/../b", in, "/d/dest/b", in, "C:\\d\\dest\\b"},
      {"top/../x", out, "", out, ""},
      {"top/a/../../x", out, "", out, ""},
      {"top/./", out, "", out, ""},
      {"top/a/..", out, "", out, ""},
      {"top/..", out, "", out, ""},
      {"top/../dest2/x", out, "", out, ""},  // a sibling that shares the folder's name as a prefix
      // The first element is dropped whatever it is; what follows is joined under dest.
      {"/etc/passwd", in, "/d/dest/etc/passwd", in, "C:\\d\\dest\\etc\\passwd"},
      {"top//etc/passwd", in, "/d/dest/etc/passwd", in, "C:\\d\\dest\\etc\\passwd"},
      // A backslash separates only on Windows.
      {"top/a\\..\\..\\x", in, "/d/dest/a\\..\\..\\x", out, ""},
      {"top/a\\b", in, "/d/dest/a\\b", in, "C:\\d\\dest\\a\\b"},
      {"top\\x/y", in, "/d/dest/y", in, "C:\\d\\dest\\y"},
      {"top/\\\\server\\share\\x", in, "/d/dest/\\\\server\\share\\x", in, "C:\\d\\dest\\server\\share\\x"},
      // Windows refuses device names and colons like a path outside.
      {"top/C:/x", in, "/d/dest/C:/x", out, ""},
      {"top/file.txt:stream", in, "/d/dest/file.txt:stream", out, ""},
      {"top/con.txt", in, "/d/dest/con.txt", out, ""},
      {"top/sub/NUL", in, "/d/dest/sub/NUL", out, ""},
      {"top/Aux/x.c", in, "/d/dest/Aux/x.c", out, ""},
      {"top/console.txt", in, "/d/dest/console.txt", in, "C:\\d\\dest\\console.txt"},
      // A top-level .git would pin the folder as a working copy; deeper ones are plain files.
      {"top/.git/", skip, "", skip, ""},
      {"top/.git/config", skip, "", skip, ""},
      {"top/.git", skip, "", skip, ""},
      {"top/./.git/HEAD", skip, "", skip, ""},
      {"top/a/../.git/HEAD", skip, "", skip, ""},
      {"top/.GIT/config", in, "/d/dest/.GIT/config", skip, ""},
      {"top/.gitignore", in, "/d/dest/.gitignore", in, "C:\\d\\dest\\.gitignore"},
      {"top/sub/.git/config", in, "/d/dest/sub/.git/config", in, "C:\\d\\dest\\sub\\.git\\config"},
      // Windows drops a trailing dot or space, but not in the long form of a path.
      {"top/.git./config", in, "/d/dest/.git./config", out, ""},
      {"top/a. /b", in, "/d/dest/a. /b", out, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p;
    EXPECT_EQ(entryTarget("/d/dest", c.name, false, p), c.unix);
    if (c.unix == in) {
      EXPECT_EQ(p, c.unixPath);
    }
    p.clear();
    EXPECT_EQ(entryTarget("C:\\d\\dest", c.name, true, p), c.win);
    if (c.win == in) {
      EXPECT_EQ(p, c.winPath);
    }
  }
}

TEST(EntryTarget, ARootFolderTakesNothing) {
  // dest plus separator is "//" or "C:\\", which no cleaned path begins with.
  std::string p;
  EXPECT_EQ(entryTarget("/", "top/x", false, p), Target::kOutside);
  EXPECT_EQ(entryTarget("C:\\", "top/x", true, p), Target::kOutside);
}

TEST(WindowsSafeName, RefusesDevicesAndColons) {
  const std::pair<const char*, bool> cases[] = {
      {"a.txt", true},
      {"sub/dir/file", true},
      {"CON", false},
      {"con", false},
      {"Con.txt", false},
      {"CON .txt", false},
      {"con  ", false},
      {"nul...", false},
      {"nul.tar.gz", false},
      {"PRN", false},
      {"aux.h", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT1", false},
      {"lpt5.txt", false},
      {"COM\xc2\xb9", false},   // superscript one
      {"lpt\xc2\xb3.x", false},  // superscript three
      {"CONIN$", false},
      {"conout$.x", false},
      {"COM0", true},
      {"COM10", true},
      {"LPT", true},
      {"CONSOLE", true},
      {"icon", true},
      {"auxiliary.c", true},
      {" CON", true},
      {"NULL", true},
      {"a/b/PRN", false},
      {"a\\AUX.c", false},
      {"AUX/x", false},
      {"dir/con/file", false},
      {"x:y", false},
      {"C:", false},
      {"a/b:c/d", false},
      {"", true},
      {"a./b", false},
      {"a/b ", false},
      {"dots...", false},
      {"a.b", true},
      {"./a/../b", true},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(windowsSafeName(name), safe) << name;
}

TEST(SpaceCheck, SaysHowMuchIsNeededAndFree) {
  struct Case {
    uint64_t need, free;
    std::string text;  // empty: it fits
  };
  const std::string pre = "Not enough disk space in /b/src: the sources need ";
  const Case cases[] = {
      {10000000000, 3200000000, pre + "10.0 GB, 3.2 GB is free."},
      // The need rounds up and the free space down, so they never read alike.
      {3200000001, 3200000000, pre + "3.3 GB, 3.2 GB is free."},
      {3249999999, 3200000000, pre + "3.3 GB, 3.2 GB is free."},
      {3300000000, 3299999999, pre + "3.3 GB, 3.2 GB is free."},
      // Below 1 GB in decimal megabytes.
      {512000000, 1000000, pre + "512.0 MB, 1.0 MB is free."},
      {999900001, 999899999, pre + "1.0 GB, 999.8 MB is free."},
      {1200000000, 0, pre + "1.2 GB, 0.0 MB is free."},
      {1, 0, pre + "0.1 MB, 0.0 MB is free."},
      {UINT64_MAX, 1000000000000, pre + "18446744073.8 GB, 1000.0 GB is free."},
      {3200000000, 3200000000, ""},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Error e = checkSpace("/b/src", c.need, c.free);
    if (c.text.empty()) {
      EXPECT_OK(e);
      continue;
    }
    EXPECT_TRUE(e.is(Error::Kind::kNoSpace));
    EXPECT_EQ(e.text(), c.text);
  }
  EXPECT_EQ(diskUse(0), 0u);
  EXPECT_EQ(diskUse(1), 4096u);
  EXPECT_EQ(diskUse(4096), 4096u);
  EXPECT_EQ(diskUse(4097), 8192u);
  EXPECT_EQ(diskUse(UINT64_MAX), UINT64_MAX);
}

// Files that will be replaced give their room back, once the new file is
// in place: the need is the most the extraction ever holds beyond what is
// there, not the sum of its files.
TEST(SpaceCheck, ReplacedFilesGiveTheirRoomBack) {
  struct Case {
    const char* what;
    std::function<void(TempDir& t, const std::string& dest)> before;
    std::vector<PlannedFile> files;
    uint64_t need;  // beyond kSpaceReserve
  };
  const std::string old(100000, 'o');
  const Case cases[] = {
      {"nothing there", [](TempDir&, const std::string&) {}, {{"a.bin", 120000}, {"c.bin", 60000}}, 122880 + 61440},
      {"a file replaced, then a new one",
       [&](TempDir& t, const std::string&) { t.file("dest/a.bin", old); },
       {{"a.bin", 120000}, {"c.bin", 60000}},
       // a.bin's 100000 bytes go once the new one is in place: c.bin fits in them.
       122880},
      {"a file with another name gives nothing back",
       [&](TempDir& t, const std::string& dest) {
         std::string other = t.file("elsewhere/a.bin", old);
         ASSERT_TRUE(hardLink(other, paths::join({dest, "a.bin"})));
       },
       {{"a.bin", 120000}, {"c.bin", 60000}},
       122880 + 61440},
      {"a name twice gives back what its first file took",
       [](TempDir&, const std::string&) {},
       {{"a.bin", 120000}, {"a.bin", 120000}, {"c.bin", 60000}},
       2 * 122880},
#ifndef _WIN32
      {"a link gives nothing back, nor does its target",
       [&](TempDir& t, const std::string& dest) {
         std::string target = t.file("elsewhere/big.bin", old);
         ASSERT_EQ(::symlink(target.c_str(), (dest + "/a.bin").c_str()), 0);
       },
       {{"a.bin", 120000}, {"c.bin", 60000}},
       122880 + 61440},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string dest = t.sub("dest");
    c.before(t, dest);
    uint64_t bytes = 0;
    bool onlyName = false;
    if (fileRoom(paths::join({dest, "a.bin"}), bytes, onlyName)) {
      ASSERT_GE(bytes, old.size());
    }
    EXPECT_EQ(roomNeeded(dest, c.files), kSpaceReserve + c.need);
  }
}
