// SPDX-License-Identifier: MIT
#include "base/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "base/win.h"
#else
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  struct Job {
    const std::string* p;
    Error* e;
  } job{&deep, &e};
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* j) -> void* {
                  auto* job = static_cast<Job*>(j);
                  *job->e = makeDirs(*job->p);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_OK(e);
  EXPECT_TRUE(isDir(deep));
}
#endif

// A second name for the file at target (a hard link).
bool hardLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  return CreateHardLinkW(longPath(link).c_str(), longPath(target).c_str(), nullptr);
#else
  return ::link(target.c_str(), link.c_str()) == 0;
#endif
}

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

TEST(FileLock, OneHolderAtATimeInThisProcessToo) {
  TempDir t;
  const std::string p = t.path() + "/build.lock";
  FileLock first, second;
  ASSERT_OK(first.acquire(p));
  EXPECT_TRUE(first.held());
  Error busy = second.acquire(p);
  EXPECT_TRUE(busy.is(Error::Kind::kBusy)) << busy.text();
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_FALSE(first.held());
  ASSERT_OK(second.acquire(p));
  EXPECT_TRUE(first.acquire(p).is(Error::Kind::kBusy));
}

#ifndef _WIN32
TEST(FileLock, ALinkInItsPlaceIsNotFollowed) {
  TempDir t;
  const std::string target = t.path() + "/elsewhere", p = t.path() + "/build.lock";
  ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0);
  FileLock l;
  Error e = l.acquire(p);
  EXPECT_TRUE(e);
  EXPECT_FALSE(e.is(Error::Kind::kBusy)) << e.text();
  EXPECT_FALSE(pathExists(target));
}
#endif

#ifdef _WIN32
// The holder for the test below, in a process of its own: this program run
// again with only this test and the lock's path in the environment. It
// holds the lock until it is killed.
TEST(FileLock, HolderForTheKilledHolderTest) {
  const std::optional<std::string> p = envValue("RECOMP_TEST_HOLD_LOCK");
  if (!p) GTEST_SKIP() << "run by FileLock.AKilledHolderLeavesItFree";
  FileLock l;
  ASSERT_OK(l.acquire(*p));
  ASSERT_OK(writeFile(*p + ".held", "", 0644));
  Sleep(INFINITE);
}
#endif

// The system lets go of a lock whose holder ends without a word.
TEST(FileLock, AKilledHolderLeavesItFree) {
  TempDir t;
  const std::string p = t.path() + "/build.lock";
  FileLock mine;
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=FileLock.HolderForTheKilledHolderTest";
  PROCESS_INFORMATION pi{};
  {
    ScopedEnv env{{"RECOMP_TEST_HOLD_LOCK", p}};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  }
  for (int i = 0; i < 600 && !fileExists(p + ".held"); i++) Sleep(50);
  ASSERT_TRUE(fileExists(p + ".held")) << "the holder did not take the lock";
  EXPECT_TRUE(mine.acquire(p).is(Error::Kind::kBusy));
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 9));
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
#else
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    FileLock held;
    if (held.acquire(p)) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the holder did not take the lock";
  ::close(ready[0]);
  EXPECT_TRUE(mine.acquire(p).is(Error::Kind::kBusy));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
#endif
  ASSERT_OK(mine.acquire(p));
}

#ifdef _WIN32
// Only the user, SYSTEM and the Administrators are let into a folder we
// make, whatever its parent lets others do.
TEST(Files, FoldersOfOursLetInNoOneElse) {
  TempDir t;
  const std::string p = t.path() + "\\a\\b";
  ASSERT_OK(makeDirs(p));
  for (const std::string& d : {t.path() + "\\a", p}) {
    SCOPED_TRACE(d);
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(longPath(d).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buf[512];
    DWORD n = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &n));
    CloseHandle(token);
    PSID system = nullptr, admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &system));
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &admins));
    for (DWORD i = 0; i < dacl->AceCount; i++) {
      void* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &ace));
      if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      EXPECT_TRUE(EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid) || EqualSid(sid, system) ||
                  EqualSid(sid, admins))
          << "ACE " << i;
    }
    // Wine keeps a DACL as mode bits and shows one made from them.
    if (!underWine()) {
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
      EXPECT_TRUE(control & SE_DACL_PROTECTED);
    }
    LocalFree(system);
    LocalFree(admins);
    LocalFree(sd);
  }
}

// A file renamed or removed by its handle and its folder's stays with that
// folder when the folder's path is taken over by another folder meanwhile.
// (Wine keeps an open file as the path it was opened by, so there only the
// rename and the removal themselves are checked, with no folder swapped.)
TEST(Files, RenamesAndRemovalsGoByHandle) {
  const bool swap = !underWine();
  for (bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "rename" : "removal");
    TempDir t;
    const std::string d = t.sub("folder"), moved = t.path() + "\\moved";
    ASSERT_OK(writeFile(d + "\\name", "before", 0644));
    HANDLE file = CreateFileW(longPath(d + "\\name.part0").c_str(), GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(file, "new", 3, &n, nullptr));
    HANDLE folder = CreateFileW(longPath(d).c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    const std::string first = swap ? moved : d;  // where the handles' folder ends up
    if (swap) {
      // The folder goes elsewhere and another takes its path.
      ASSERT_TRUE(MoveFileExW(longPath(d).c_str(), longPath(moved).c_str(), 0)) << GetLastError();
      ASSERT_OK(makeDirs(d));
      ASSERT_OK(writeFile(d + "\\name", "the new folder's", 0644));
      ASSERT_OK(writeFile(d + "\\name.part0", "the new folder's part", 0644));
    }
    EXPECT_EQ(rename ? renameInFolder(file, folder, L"name") : removeOnClose(file), 0u);
    CloseHandle(file);
    CloseHandle(folder);
    EXPECT_EQ(slurp(first + "\\name"), rename ? "new" : "before");
    EXPECT_FALSE(pathExists(first + "\\name.part0"));
    if (swap) {
      EXPECT_EQ(slurp(d + "\\name"), "the new folder's");
      EXPECT_EQ(slurp(d + "\\name.part0"), "the new folder's part");
    }
  }
}
#endif

}  // namespace
