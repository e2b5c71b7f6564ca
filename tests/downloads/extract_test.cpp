// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "support/zipmaker.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace fake;
namespace fs = std::filesystem;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

std::string native(const std::string& slashed) {
  std::string s = slashed;
  if (kWindows)
    for (char& c : s)
      if (c == '/') c = '\\';
  return s;
}

bool exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(p), ec));
}

#ifndef _WIN32
unsigned modeOf(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
unsigned currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}
#endif

#ifdef _WIN32
// Under Wine: a POSIX link made by ln, which Wine starts as it starts any
// POSIX program, on the POSIX paths Wine maps the two to. The program is
// not waited for through its handle (Wine gives none that waits), so a
// marker file made after the link says when it is there.
bool makeWineLink(const std::string& target, const std::string& link) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  auto posix = [&](const std::string& p) {
    char* u = unixName(widen(paths::dir(p)).c_str());
    std::string out = u ? std::string(u) + "/" + paths::base(p) : "";
    if (u) HeapFree(GetProcessHeap(), 0, u);
    return out;
  };
  const std::string marker = link + ".made";
  std::string t = posix(target), l = posix(link), m = posix(marker);
  if (t.empty() || l.empty() || m.empty()) return false;
  std::wstring cmd = widen("/bin/sh -c \"ln -s '" + t + "' '" + l + "' && touch '" + m + "'\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 200 && !fileExists(marker); i++) Sleep(50);
  return removeFile(marker).kind() == Error::Kind::kNone;
}
#endif

// A link at link to target (a folder when dir); false when this system
// makes none for us. Wine's CreateSymbolicLinkW reports success and makes
// nothing, so there the link is a POSIX one.
bool makeLink(const std::string& target, const std::string& link, bool dir) {
#ifdef _WIN32
  DWORD flags = (dir ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (underWine()) return makeWineLink(target, link);
  if (!CreateSymbolicLinkW(longPath(link).c_str(), longPath(target).c_str(), flags)) return false;
  DWORD attrs = GetFileAttributesW(longPath(link).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  (void)dir;
  return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

// Wine shows a POSIX link to a folder as a reparse point, one to a file as
// a plain file: there a file link's replacement shows in the contents.
bool isLink(const std::string& p) {
#ifdef _WIN32
  DWORD attrs = GetFileAttributesW(longPath(p).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

// Runs job on a thread with a 1 MiB stack, what a thread gets on Windows.
void onSmallStack(std::function<void()> job) {
#ifdef _WIN32
  HANDLE h = CreateThread(
      nullptr, size_t(1) << 20,
      [](void* j) -> DWORD {
        (*static_cast<std::function<void()>*>(j))();
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(h, nullptr);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* j) -> void* {
                  (*static_cast<std::function<void()>*>(j))();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
#endif
}

}  // namespace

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

class Unzip : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dest = tmp.sub("dest");
  std::string zipOf(const std::vector<Item>& items) {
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

// A failed entry leaves nothing half-written, whether it was new or
// replaced a file of an earlier run (on POSIX that file was being
// overwritten in place, so it goes too).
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
  for (bool earlier : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", over an earlier file" : ""));
      TempDir t;
      std::string d = t.sub("dest");
      if (earlier) {
        ASSERT_OK(writeFile(paths::join({d, "b.bin"}), "from an earlier run", 0644));
      }
      Error err = unzip(zipOf({file("top/a.txt", "a"), c.item, file("top/c.txt", "c")}), d);
      EXPECT_EQ(err.text(), c.error);
      EXPECT_EQ(slurp(paths::join({d, "a.txt"})), "a");
      if (earlier && kWindows) {
        // Windows writes beside a file that is there and moves the new one
        // over it at the end: the earlier file stays whole.
        EXPECT_EQ(slurp(paths::join({d, "b.bin"})), "from an earlier run");
      } else {
        EXPECT_FALSE(exists(paths::join({d, "b.bin"})));
      }
      EXPECT_FALSE(exists(paths::join({d, "c.txt"})));
      EXPECT_EQ(listDir(d).size(), earlier && kWindows ? 2u : 1u);  // no temporary file either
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

#ifndef _WIN32
// The disk fills up during the extraction: a child process whose file size
// limit is 1 MiB (and that ignores SIGXFSZ, so a write fails instead)
// extracts an archive with a 3 MiB file. The error says so, the file is
// removed, and what came before stays.
TEST_F(Unzip, ADiskFilledMidwayLeavesNothingHalfWritten) {
  const std::string zip = zipOf({file("top/small.txt", "small"), file("top/big.bin", sampleData(3 << 20, 8)),
                                 file("top/after.txt", "after")});
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    struct rlimit lim = {1 << 20, 1 << 20};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Error e = unzip(zip, dest);
    std::string report = std::to_string(int(e.kind())) + " " + e.text();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, std::to_string(int(Error::Kind::kNoSpace)) + " Not enough disk space in " + dest + ": write " +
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
