// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/paths.h"
#include "downloads/archive.h"
#include "downloads/extract.h"
#include "support/zipmaker.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace fake;
namespace fs = std::filesystem;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

// Checks how archive entry names map to paths under a destination folder, and what extraction then
// leaves on disk. The first tests call the name rules directly with both path styles, so they run
// alike on every system. The fixture tests build small archives in a temporary folder, extract
// them and read back contents, modes and errors. Expected paths are written with forward slashes
// and converted to the system's separator before use.
std::string native(const std::string& slashed) {
  std::string s = slashed;
  if (kWindows)
    for (char& c : s)
      if (c == '/') c = '\\';
  return s;
}

// Looks at the path itself without following a link, so a dangling link still counts as present. A
// check that a link was not extracted would otherwise pass when its target is missing.
bool exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(p), ec));
}

#ifndef _WIN32
// Returns the permission bits without the file type, and 0 when the path cannot be read, which
// matches none of the modes expected here.
unsigned modeOf(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
// The mask can only be read by setting it, so it is zeroed and put back at once. It belongs to the
// whole process: a file made by another thread in between would get the wrong mode.
unsigned currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}
#endif

}  // namespace

// Each row gives the result for both path styles. A name is judged after the top folder is dropped
// and the rest is joined and cleaned: "top/a/../../x" becomes /d/x, which is outside /d/dest.
// "top/../dest2/x" becomes /d/dest2/x, which begins with "/d/dest" but not with "/d/dest/", so the
// comparison has to include the separator. A name that cleans to the folder itself, such as
// "top/a/..", also counts as outside, while "top/" has nothing left and is skipped.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p;
    EXPECT_EQ(entryTarget("/d/dest", c.name, false, p), c.unix);
    if (c.unix == in) {
      EXPECT_EQ(p, c.unixPath);
    }
    // Cleared so that a path left by the first call cannot pass for the result of the second.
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

// Each element is judged on its own, split at either kind of slash. Case, anything after the first
// dot and spaces before that dot make no difference, so "CON .txt" is refused as CON. A leading
// space does make a different name, and only the digits 1 to 9 and their superscript forms
// complete COM and LPT: COM0 and COM10 pass.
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
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(windowsSafeName(name), safe) << name;
}

// The framework builds a new fixture for each test, so each one starts with its own temporary
// folder.
class Unzip : public ::testing::Test {
 protected:
  TempDir tmp;
  // Must stay below tmp: members are initialized in declaration order, and this one uses tmp.
  std::string dest = tmp.sub("dest");
  std::string zipOf(const std::vector<Item>& items) {
    // Shared by all the tests in the process, so no archive overwrites an earlier one, even when
    // one test builds several.
    static int n = 0;
    return tmp.file("zips/" + std::to_string(n++) + ".zip", buildZip(items));
  }
  std::string at(const std::string& rel) { return paths::join({dest, native(rel)}); }
};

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
  // Refers to the nested file by its position in items. Inserting an entry before it means
  // changing this index.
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
  // Folders do follow the creation mask, unlike files: with a mask of 022 they get 0755, with 077
  // only 0700.
  const unsigned dirMode = 0755 & ~currentUmask();
  // Files come out readable by everyone whatever the archive says, and keep their execute bits:
  // 0600 becomes 0644, while 0744 and 0755 stay. DOS entries get 0644, even the one made with
  // attribute 0x21.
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
  // This mask would cut 0755 to 0700 and 0644 to 0600 if the mode were given only at creation. It
  // is restored before the assertion, because a failed ASSERT leaves the test at once and later
  // tests would inherit the mask.
  mode_t old = ::umask(077);
  Error err = unzip(zipOf({file("t/run.sh", "x", 0755), file("t/plain", "y", 0600)}), dest);
  ::umask(old);
  ASSERT_OK(err);
  EXPECT_EQ(modeOf(at("run.sh")), 0755u);
  EXPECT_EQ(modeOf(at("plain")), 0644u);
#endif
}

// Entries are written in archive order and a refusal undoes nothing: the file before the bad entry
// stays and the one after it is never written.
TEST_F(Unzip, StopsAtAnEntryOutsideTheFolder) {
  for (const char* bad : {"top/../x", "top/a/../../x", "top/./", "top/a/..", "top/../dest-sibling/x"}) {
    SCOPED_TRACE(bad);
    // A new folder for each name, so before.txt must come from this round. The archives go to the
    // fixture's folder, not here.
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

// The contents are intact and only the recorded checksum is wrong, so the error can come only from
// comparing the two.
TEST_F(Unzip, ACorruptEntryStopsTheExtraction) {
  Item bad = file("top/b.bin", sampleData(100000, 5));
  bad.badCrc = true;
  Error err = unzip(zipOf({file("top/a.txt", "a"), bad, file("top/c.txt", "c")}), dest);
  EXPECT_EQ(err.text(), "top/b.bin: checksum mismatch");
  EXPECT_EQ(slurp(at("a.txt")), "a");
  EXPECT_FALSE(exists(at("c.txt")));
}

TEST_F(Unzip, RunningAgainOverwritesAndKeepsOtherFiles) {
  std::string zip = zipOf({file("top/a.txt", "archive a"), file("top/sub/b.txt", "archive b", 0755)});
  ASSERT_OK(unzip(zip, dest));
  // Changed, shortened, re-moded and extra files before the second run.
  ASSERT_OK(writeFile(at("a.txt"), "a local edit that is longer than the original", 0644));
  ASSERT_OK(writeFile(at("sub/b.txt"), "b", 0600));
  // Sets the mode explicitly, so the second run meets a file with 0600 whatever writeFile does
  // with the mode of an existing file.
  ASSERT_OK(setMode(at("sub/b.txt"), 0600));
  ASSERT_OK(writeFile(at("sub/mine.txt"), "mine", 0644));
  Error err = unzip(zip, dest);
  ASSERT_OK(err);
  // The local edit was longer than the archived text, so a file overwritten without being
  // shortened would show its old tail here.
  EXPECT_EQ(slurp(at("a.txt")), "archive a");
  EXPECT_EQ(slurp(at("sub/b.txt")), "archive b");
  EXPECT_EQ(slurp(at("sub/mine.txt")), "mine");
#ifndef _WIN32
  // The archive's mode is applied to a file that was already there, not only to new ones.
  EXPECT_EQ(modeOf(at("sub/b.txt")), 0755u);
#endif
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
  // Only the name of the blocking path is required, since the rest of the message may differ
  // between systems.
  EXPECT_NE(err.text().find("sub"), std::string::npos) << err.text();
}

#ifdef _WIN32
// These names are refused through the same error as a path that climbs out. The rounds share one
// folder, so from the second on before.txt is written over an existing copy.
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
// The whole of "a\..\..\x" is one file name directly under dest, so its dots climb nowhere, and
// con.txt is an ordinary file.
TEST_F(Unzip, ElsewhereABackslashIsPartOfTheName) {
  Error err = unzip(zipOf({file("top/a\\..\\..\\x", "odd"), file("top/con.txt", "fine here")}), dest);
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("a\\..\\..\\x")), "odd");
  EXPECT_EQ(slurp(at("con.txt")), "fine here");
}
#endif
