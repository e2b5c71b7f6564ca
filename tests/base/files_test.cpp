// SPDX-License-Identifier: MIT
// The calls of base/files.h by path, and the files made new. FileLock is
// tested in filelock_test.cpp, the Windows security and calls by handle in
// files_windows_test.cpp.
#include "base/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "support/links.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

TEST(Files, ReadFileKnowsMissingAndFoldersFromFiles) {
  TempDir t;
  std::string s = "left over";
  EXPECT_TRUE(readFile(t.path() + "/missing", s).is(Error::Kind::kNotFound));
  EXPECT_EQ(s, "");
  // A folder is an error, not an exception, wherever a file was expected.
  Error e = readFile(t.sub("a folder"), s);
  EXPECT_TRUE(e);
  EXPECT_FALSE(e.is(Error::Kind::kNotFound)) << e.text();
  ASSERT_OK(readFile(t.file("f", std::string("bytes\0more", 10)), s));
  EXPECT_EQ(s, std::string("bytes\0more", 10));
}

TEST(Files, RemoveFile) {
  TempDir t;
  std::string f = t.file("f", "x");
  ASSERT_OK(removeFile(f));
  EXPECT_FALSE(fileExists(f));
  EXPECT_TRUE(removeFile(f).is(Error::Kind::kNotFound));
}

TEST(Files, AFileStillBeingWrittenReadsThroughASecondHandle) {
  TempDir t;
  const std::string p = t.path() + "/part";
  File w;
  ASSERT_OK(w.createNew(p, 0600));
  ASSERT_OK(w.write("hello", 5));
  File r;
  ASSERT_OK(r.openRead(p));
  char buf[16];
  size_t got = 0;
  ASSERT_OK(r.readAt(0, buf, sizeof buf, got));
  EXPECT_EQ(std::string(buf, got), "hello") << "written bytes are in the file at once";
  ASSERT_OK(w.write(" world", 6));
  ASSERT_OK(r.readAt(5, buf, 6, got));
  EXPECT_EQ(std::string(buf, got), " world");
  uint64_t size = 0;
  ASSERT_OK(r.size(size));
  EXPECT_EQ(size, 11u);

  File again;
  Error taken = again.createNew(p, 0600);
  EXPECT_TRUE(taken.is(Error::Kind::kExists)) << taken.text();
  EXPECT_TRUE(startsWith(taken.text(), "open " + p + ": ")) << taken.text();
  EXPECT_FALSE(again.isOpen());
  ASSERT_OK(w.close());
  ASSERT_OK(w.create(p, 0600));  // truncated
  ASSERT_OK(r.size(size));
  EXPECT_EQ(size, 0u);

  Error missing = r.openRead(t.path() + "/missing");
  EXPECT_TRUE(missing.is(Error::Kind::kNotFound)) << missing.text();
  EXPECT_FALSE(r.isOpen());
  Error cut = r.openRead(t.path() + std::string("/cut\0short", 10));
  EXPECT_TRUE(cut) << "a name with a NUL would be cut short";
}

#ifndef _WIN32
TEST(Files, AnOpenFileTakesItsModeWhateverTheMask) {
  TempDir t;
  const std::string p = t.path() + "/f";
  const mode_t mask = ::umask(077);
  File f;
  Error made = f.createNew(p, 0644);
  ::umask(mask);
  ASSERT_OK(made);
  ASSERT_OK(f.setMode(0755));
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}
#endif

// The rules are plain string logic, the same on every system; base::longPath
// applies them on Windows after making a relative path absolute.
TEST(Files, LongPathForm) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\a\b)", R"(\\?\C:\a\b)"},
      {R"(c:\)", R"(\\?\c:\)"},
      {R"(C:/a/b/)", R"(\\?\C:\a\b)"},  // the long form takes no "/"
      {R"(C:\a\.\b\..\c)", R"(\\?\C:\a\c)"},
      {R"(C:\..\x)", R"(\\?\C:\x)"},
      {R"(C:\a\\b)", R"(\\?\C:\a\b)"},
      {R"(\\server\share\x)", R"(\\?\UNC\server\share\x)"},
      {R"(\\server\share)", R"(\\?\UNC\server\share)"},
      {R"(//server/share/x/../y)", R"(\\?\UNC\server\share\y)"},
      {R"(\\server\share\..\..\x)", R"(\\?\UNC\server\share\x)"},  // no climbing above the share
      {R"(\\?\C:\already\long)", R"(\\?\C:\already\long)"},
      {R"(\\?\UNC\server\share)", R"(\\?\UNC\server\share)"},
      {R"(\\.\pipe\name)", R"(\\.\pipe\name)"},
      // Not absolute with a drive or a server: made absolute first.
      {R"(relative\x)", ""},
      {R"(C:drive-relative)", ""},
      {R"(\rooted)", ""},
      {R"(/rooted)", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(longPathForm(in), want) << in;
}

// Past 260 characters every call works, on Windows through the long form.
TEST(Files, LongPaths) {
  TempDir t;
  std::string p = t.path();
  for (int i = 0; i < 12; i++) p = paths::join({p, "a-folder-name-of-thirty-chars-" + std::to_string(i)});
  ASSERT_GT(p.size(), 400u);
  ASSERT_OK(makeDirs(p));
  EXPECT_TRUE(isDir(p));
  const std::string f = paths::join({p, "file.txt"});
  ASSERT_OK(writeFile(f, "long", 0644));
  ASSERT_OK(appendFile(f, " path"));
  std::string data;
  ASSERT_OK(readFile(f, data));
  EXPECT_EQ(data, "long path");
  ASSERT_OK(replaceFile(f, "replaced", 0644));
  ASSERT_OK(readFile(f, data));
  EXPECT_EQ(data, "replaced");
  EXPECT_TRUE(fileExists(f));
  EXPECT_TRUE(pathExists(f));
  std::vector<DirEntry> entries = listDir(p);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "file.txt");
  EXPECT_EQ(glob(paths::join({p, "*.txt"})), std::vector<std::string>{f});
  uint64_t free = 0;
  ASSERT_OK(freeSpace(p, free));
  EXPECT_GT(free, 0u);
  ASSERT_OK(removeFile(f));
  EXPECT_FALSE(pathExists(f));
}

TEST(Files, FreeSpaceOfAFolderNotYetMade) {
  TempDir t;
  uint64_t here = 0, below = 0;
  ASSERT_OK(freeSpace(t.path(), here));
  ASSERT_OK(freeSpace(paths::join({t.path(), "not", "yet"}), below));
  EXPECT_GT(here, 0u);
  // The same disk; other programs may write in between.
  EXPECT_LT(below > here ? below - here : here - below, uint64_t(1) << 30);
  EXPECT_FALSE(isDir(paths::join({t.path(), "not"})));
}

TEST(Files, ListsFoldersAndFiles) {
  TempDir t;
  t.file("b.txt", "b");
  t.sub("a-folder");
  t.file("c/inner", "i");
  std::vector<DirEntry> got = listDir(t.path());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, "a-folder");
  EXPECT_TRUE(got[0].dir);
  EXPECT_EQ(got[1].name, "b.txt");
  EXPECT_FALSE(got[1].dir);
  EXPECT_EQ(got[2].name, "c");
  EXPECT_TRUE(got[2].dir);
  EXPECT_TRUE(isDir(t.path()));
  EXPECT_FALSE(fileExists(t.path()));
  EXPECT_TRUE(fileExists(paths::join({t.path(), "b.txt"})));
  EXPECT_FALSE(isDir(paths::join({t.path(), "b.txt"})));
  EXPECT_FALSE(isDir(paths::join({t.path(), "missing"})));
  EXPECT_FALSE(fileExists(paths::join({t.path(), "missing"})));
  EXPECT_FALSE(pathExists(paths::join({t.path(), "missing"})));
  EXPECT_TRUE(listDir(paths::join({t.path(), "missing"})).empty());
  EXPECT_FALSE(isDir(""));
  EXPECT_FALSE(fileExists(""));
}

#ifndef _WIN32
// isDir and fileExists follow links; listDir and pathExists do not.
TEST(Files, LinksInListsAndQuestions) {
  TempDir t;
  t.sub("real");
  t.file("f", "x");
  ASSERT_EQ(::symlink("real", (t.path() + "/to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("f", (t.path() + "/to-file").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (t.path() + "/dangling").c_str()), 0);
  std::vector<DirEntry> got = listDir(t.path());
  ASSERT_EQ(got.size(), 5u);
  for (const DirEntry& e : got) EXPECT_EQ(e.dir, e.name == "real") << e.name;
  EXPECT_TRUE(isDir(t.path() + "/to-folder"));
  EXPECT_TRUE(fileExists(t.path() + "/to-file"));
  EXPECT_FALSE(fileExists(t.path() + "/dangling"));
  EXPECT_TRUE(pathExists(t.path() + "/dangling"));
  EXPECT_EQ(glob(t.path() + "/dangling"), std::vector<std::string>{t.path() + "/dangling"});
}

TEST(Files, FoldersAreMade0755) {
  TempDir t;
  mode_t old = ::umask(002);
  Error e = makeDirs(t.path() + "/a/b/c");
  ::umask(old);
  ASSERT_OK(e);
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) {
    struct stat st;
    ASSERT_EQ(::stat((t.path() + d).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << d;
  }
  t.file("f", "x");
  EXPECT_TRUE(makeDirs(t.path() + "/f/g"));
}

// A folder 1500 levels deep, made on a thread with the 1 MiB stack a thread
// gets on Windows: making it takes no stack per level.
TEST(Files, DeepFoldersOnASmallStack) {
  TempDir t;
  std::string rel;
  for (int i = 0; i < 1500; i++) rel += "/d";
  const std::string deep = t.path() + rel;
  Error e;
  onSmallStack([&] { e = makeDirs(deep); });
  ASSERT_OK(e);
  EXPECT_TRUE(isDir(deep));
}
#endif

// A new file never writes through what has its name: another name of the
// same file keeps its bytes, a link is removed, its target left alone.
TEST(Files, ANewFileReplacesWhatHasItsName) {
  struct Case {
    const char* what;
    std::function<void(const std::string& p, const std::string& outside)> put;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"a file from before", [](const std::string& p, const std::string&) { ASSERT_OK(writeFile(p, "before", 0644)); }},
      {"another name of a file", [](const std::string& p, const std::string& outside) { ASSERT_TRUE(hardLink(outside, p)); }},
#ifndef _WIN32
      {"a link", [](const std::string& p, const std::string& outside) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); }},
      {"a dangling link",
       [](const std::string& p, const std::string& outside) {
         ASSERT_EQ(::symlink((outside + "-missing").c_str(), p.c_str()), 0);
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string p = t.path() + "/build.log", outside = t.file("elsewhere/kept.txt", "kept");
    c.put(p, outside);
    std::FILE* f = openNewFile(p);
    ASSERT_NE(f, nullptr);
    EXPECT_GE(std::fputs("new", f), 0);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(slurp(outside), "kept");
    EXPECT_EQ(listDir(t.path() + "/elsewhere").size(), 1u);
  }
}

TEST(Files, TheRoomAFileTakesAndItsOtherNames) {
  TempDir t;
  const std::string f = t.file("f.bin", std::string(100000, 'x'));
  uint64_t bytes = 0;
  bool onlyName = false;
  ASSERT_TRUE(fileRoom(f, bytes, onlyName));
  EXPECT_GE(bytes, 100000u);
  EXPECT_LT(bytes, 100000u + (1u << 20));
  EXPECT_TRUE(onlyName);
  ASSERT_TRUE(hardLink(f, t.path() + "/second.bin"));
  ASSERT_TRUE(fileRoom(f, bytes, onlyName));
  EXPECT_FALSE(onlyName);
  EXPECT_FALSE(fileRoom(t.sub("folder"), bytes, onlyName));
  EXPECT_FALSE(fileRoom(t.path() + "/missing", bytes, onlyName));
#ifndef _WIN32
  ASSERT_EQ(::symlink(f.c_str(), (t.path() + "/link").c_str()), 0);
  EXPECT_FALSE(fileRoom(t.path() + "/link", bytes, onlyName)) << "a link is not followed";
#endif
}

}  // namespace
