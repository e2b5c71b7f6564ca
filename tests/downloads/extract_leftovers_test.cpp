// SPDX-License-Identifier: MIT
// The files an extraction writes beside others ("<name>.part<n>"): what a
// killed run left of them goes before the next one writes, and entries
// named like them are extracted as any other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "downloads/extract.h"
#include "downloads/tree.h"
#include "extract_support.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace extracttest;
using namespace recomp::downloads;

namespace {

// A file as a killed extraction leaves it beside another: with its mark.
void leaveUnfinished(const std::string& p) {
  ASSERT_OK(writeFile(p, "half", 0644));
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesW(longPath(p).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
#else
  ASSERT_OK(setMode(p, 0));
#endif
}

// Every "<name>.part<n>" below root.
std::vector<std::string> partFiles(const std::string& root) {
  std::vector<std::string> out, folders = {root};
  while (!folders.empty()) {
    const std::string f = folders.back();
    folders.pop_back();
    for (const DirEntry& e : listDir(f)) {
      if (e.dir) folders.push_back(paths::join({f, e.name}));
      if (isPartName(e.name)) out.push_back(paths::join({f, e.name}));
    }
  }
  return out;
}

}  // namespace

TEST(PartName, IsANameThenPartThenDigits) {
  for (const char* yes : {"a.txt.part0", "a.part12", "x.y.part7"}) EXPECT_TRUE(isPartName(yes)) << yes;
  for (const char* no : {".part0", "a.part", "a.partx", "a.part0x", "a.txt", "part0"}) EXPECT_FALSE(isPartName(no)) << no;
}

// What a killed run left beside the files of the archive's folders goes
// before anything is written; a file of that name without the mark (the
// archive's own, or the user's) stays, and so does any other.
TEST_F(Unzip, TheUnfinishedFilesOfAKilledRunGo) {
  leaveUnfinished(at("a.txt.part0"));
  ASSERT_OK(makeDirs(at("sub")));
  leaveUnfinished(at(native("sub/b.bin.part3")));
  ASSERT_OK(writeFile(at("c.txt.part0"), "an entry's or the user's", 0644));
  ASSERT_OK(writeFile(at(native("sub/notes.part")), "not our name", 0644));
  ASSERT_OK(unzip(zipOf({file("t/a.txt", "a"), file("t/sub/b.bin", "b")}), dest));
  EXPECT_FALSE(exists(at("a.txt.part0")));
  EXPECT_FALSE(exists(at(native("sub/b.bin.part3"))));
  EXPECT_EQ(slurp(at("c.txt.part0")), "an entry's or the user's");
  EXPECT_EQ(slurp(at(native("sub/notes.part"))), "not our name");
  EXPECT_EQ(slurp(at("a.txt")), "a");
  EXPECT_EQ(partFiles(dest), std::vector<std::string>{at("c.txt.part0")});
}

// Entries named as the files written beside others are extracted as any
// other, also while their namesakes are replaced on other workers, and
// each is whole, with its own mode.
TEST_F(Unzip, EntriesNamedLikeUnfinishedFilesAreExtracted) {
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    TempDir t;
    const std::string d = t.sub("dest");
    std::vector<Item> items;
    for (int i = 0; i < 20; i++) {
      const std::string n = "t/f" + std::to_string(i);
      ASSERT_OK(writeFile(paths::join({d, "f" + std::to_string(i)}), "from before", 0644));
      items.push_back(file(n, sampleData(100000, unsigned(i))));
      items.push_back(file(n + ".part0", "entry " + n + ".part0"));
      items.push_back(file(n + ".part1", "entry " + n + ".part1", 0755));
    }
    UnzipOptions opt;
    opt.workers = workers;
    ASSERT_OK(unzip(zipOf(items), d, opt));
    for (const Item& it : items) {
      const std::string p = paths::join({d, it.name.substr(2)});
      EXPECT_EQ(slurp(p), it.data) << it.name;
#ifndef _WIN32
      struct stat st;
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, isPartName(it.name) && it.name.back() == '1' ? 0755u : 0644u) << it.name;
#endif
    }
    EXPECT_EQ(listDir(d).size(), items.size());
  }
}

#ifndef _WIN32
// A millisecond from now, SIGALRM.
static void alarmSoon() {
  struct itimerval once = {{0, 0}, {0, 1000}};
  ::setitimer(ITIMER_REAL, &once, nullptr);
}

// Stops the whole process, every thread where it is; once let go on, it
// stops again a millisecond later.
static void stopSelf(int) {
  ::kill(::getpid(), SIGSTOP);
  alarmSoon();
}

// An extraction killed while it replaces files (stopped every millisecond,
// and killed in a stop while a file written beside another exists) leaves
// that file, bearing its mark; the next extraction removes it and leaves
// none.
TEST_F(Unzip, AKilledExtractionLeavesNothingAfterTheNext) {
  std::vector<Item> before, after;
  for (int i = 0; i < 200; i++) {
    Item it = file("t/d" + std::to_string(i % 4) + "/f" + std::to_string(i), sampleData(256 << 10, unsigned(i)));
    it.method = 0;  // stored: cheap to make
    before.push_back(it);
    it.data += '+';  // another size: none is kept, each is written beside the one there
    after.push_back(it);
  }
  ASSERT_OK(unzip(zipOf(before), dest));
  const std::string zip = zipOf(after);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The extraction stops itself after each millisecond it has run, until
    // it is let go on: however busy the machine is, it cannot get far
    // between two looks.
    struct sigaction stop {};
    stop.sa_handler = stopSelf;
    stop.sa_flags = SA_RESTART;
    if (::sigaction(SIGALRM, &stop, nullptr) != 0) ::_exit(2);
    alarmSoon();
    UnzipOptions opt;
    opt.workers = 2;
    (void)unzip(zip, dest, opt);
    ::_exit(0);
  }
  // In every stop each file written beside another bears its mark (no
  // permission bits); the extraction is killed in the first stop past the
  // middle (one of the second hundred files being written) with such a file.
  bool left = false, ended = false;
  std::vector<std::string> unmarked;
  for (int status = 0; !left;) {
    if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) {
      ended = true;  // before such a stop
      break;
    }
    for (const std::string& p : partFiles(dest)) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 07777) != 0) unmarked.push_back(p);
      left = left || std::strtoul(paths::base(p).c_str() + 1, nullptr, 10) >= 100;  // "f<i>.part<n>"
    }
    if (!left) ::kill(pid, SIGCONT);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(left) << "the extraction ended before it was stopped with a file written beside another";
  EXPECT_TRUE(unmarked.empty()) << unmarked.front() << " lost its mark before it was in place";

  ASSERT_OK(unzip(zip, dest));
  EXPECT_TRUE(partFiles(dest).empty()) << partFiles(dest).front();
  for (const Item& it : after) EXPECT_TRUE(slurp(at(it.name.substr(2))) == it.data) << it.name;
}
#endif
