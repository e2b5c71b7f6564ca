// SPDX-License-Identifier: MIT
// Start and Proc with real children (the helper program child_main.cpp);
// the kills of a child's tree are tested in kill_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "base/files.h"
#include "base/sys.h"
#include "base/text.h"
#include "support/testutil.h"
#include "term/term.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "term/process_posix.h"
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::term;

#ifndef _WIN32
size_t openDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}
#endif

TEST(Start, ChildPrintsALineAndExitsZero) {
  Ran r = run({"line", "hello from the child", "exit", "0"});
  EXPECT_EQ(r.end, "EOF");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(clean(r.out).find("hello from the child"), std::string::npos) << r.out;
#ifndef _WIN32
  EXPECT_EQ(r.out, "hello from the child\n");  // nothing added, nothing translated
#endif
}

#ifdef _WIN32
TEST(Start, OutputArrivesAsTheConsoleRendersIt) {
  Ran r = run({"line", "hello from the child", "exit", "0"});
  EXPECT_EQ(r.code, 0);
  // The pseudo console sends its own rendering: the text among terminal escapes.
  EXPECT_NE(r.out.find("\x1b["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hello from the child"), std::string::npos) << r.out;
}

// The child writes to its standard output as it got it, without opening the console itself.
TEST(Start, StandardStreamsAreTheConsoleExceptUnderWineWhichLeavesThemNull) {
  if (underWine()) GTEST_SKIP() << "Wine gives a pseudo-console child with null standard handles no console handles";
  std::unique_ptr<Proc> p;
  ASSERT_OK(start(tempDir(), childProgram(), {"line", "through the standard handle", "size"}, p));
  Ran r = finish(*p);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(clean(r.out).find("through the standard handle"), std::string::npos) << r.out;
  EXPECT_NE(clean(r.out).find("250x50"), std::string::npos) << r.out;
}
#else
TEST(Start, BytesArriveAsWritten) {
  const std::string bytes = "a\r\nb\nc\r\x1b[1;31md\x1b[0m\t\x07";
  Ran r = run({"out", bytes});
  EXPECT_EQ(r.out, bytes);
}
#endif

#ifdef _WIN32
// A batch file as the setup: run by the system's cmd.exe, each argument
// reaches it whole, and nothing in one starts a command of its own.
TEST(Start, ABatchFileGetsEachArgumentIntactAndRunsNothingElse) {
  TempDir tmp;
  const std::string folder = tmp.sub("R&D (x86) 100%");
  // %* is the arguments as cmd passed them: quoted where they need quotes.
  tmp.file("R&D (x86) 100%/setup.cmd", "@\"" + childProgram() + "\" con args %*\r\n@exit /b 7\r\n");
  std::vector<std::string> args = {R"(D:\R&D\Game)",
                                   "x & echo ran> ran.txt",
                                   "a|b",
                                   "<in>",
                                   "a^b",
                                   "(x86)",
                                   "x=y,z;w",
                                   "two  spaces",
                                   "!bang!",
                                   "-Yes"};
  // Wine's cmd reads substituted text once more (a variable's value, and %*
  // in the batch file), which Windows' does not: there a % in an argument is
  // lost or expanded whatever the line. The script's own folder holds one
  // under Wine too, so cmd must still find it.
  if (!underWine()) {
    for (const char* more : {R"(D:\R&D 100%\Game)", "100% sure", "%TARNWICK_NOT_SET%", R"(D:\%PATH%\Game)"})
      args.push_back(more);
  }
  std::unique_ptr<Proc> p;
  ASSERT_OK(start(folder, folder + "\\setup.cmd", args, p));
  Ran r = finish(*p);
  EXPECT_EQ(r.code, 7);
  std::vector<std::string> got;
  for (const std::string& line : splitString(clean(r.out), "\n")) {
    size_t a = line.find('<'), b = line.rfind('>');
    if (a != std::string::npos && b != std::string::npos && b > a) got.push_back(line.substr(a + 1, b - a - 1));
  }
  EXPECT_EQ(got, args) << r.out;
  EXPECT_FALSE(fileExists(folder + "\\ran.txt")) << "an argument ran a command";
}

TEST(Start, ABatchFileRefusesWhatCmdCannotCarry) {
  TempDir tmp;
  const std::string script = tmp.file("setup.cmd", "@exit /b 0\r\n");
  std::unique_ptr<Proc> p;
  Error e = start(tmp.path(), script, {"say \"hi\""}, p);
  EXPECT_EQ(e.text(), "cmd.exe cannot pass a double quote or a control character to a batch file: say \"hi\"");
  EXPECT_EQ(p, nullptr);
}
#endif

struct ExitCase {
  std::vector<std::string> steps;
  int64_t want;
};

TEST(Start, WaitGivesTheExitStatus) {
  std::vector<ExitCase> cases = {
      {{"exit", "0"}, 0},
      {{"exit", "3"}, 3},
#ifdef _WIN32
      {{"exit", "2147483648"}, 2147483648},  // top bit set: still positive
      {{"exit", "4294967295"}, 4294967295},
#else
      {{"exit", "255"}, 255},
      {{"signal", "15"}, 128 + 15},
#endif
  };
  for (const ExitCase& c : cases) EXPECT_EQ(run(c.steps).code, c.want) << c.steps[0] << " " << c.steps[1];
}

TEST(Start, UnknownNameFailsBeforeAnythingIsMade) {
#ifndef _WIN32
  size_t before = openDescriptors();
#endif
  std::unique_ptr<Proc> p;
  Error e = start(tempDir(), "term-test-no-such-program", {"x"}, p);
  ASSERT_TRUE(e);
#ifdef _WIN32
  EXPECT_EQ(e.text(), "exec: \"term-test-no-such-program\": executable file not found in %PATH%");
#else
  EXPECT_EQ(e.text(), "exec: \"term-test-no-such-program\": executable file not found in $PATH");
  EXPECT_EQ(openDescriptors(), before);
#endif
  EXPECT_EQ(p, nullptr);
}

TEST(Start, MissingFolderFailsAndReleasesEverything) {
#ifndef _WIN32
  size_t before = openDescriptors();
#endif
  TempDir tmp;
  std::string missing = tmp.path() + "/no-such-folder";
  std::unique_ptr<Proc> p;
  Error e = start(missing, childProgram(), {"exit", "0"}, p);
  ASSERT_TRUE(e);
  EXPECT_EQ(p, nullptr);
#ifndef _WIN32
  EXPECT_EQ(e.text(), "chdir " + missing + ": no such file or directory");
  EXPECT_EQ(openDescriptors(), before);
#endif
}

TEST(Start, ArgumentsArriveWhole) {
  std::vector<std::string> args = {R"(C:\Program Files\Game)", "two  spaces", "", R"(say "hi")", R"(back\slash\)"};
#ifndef _WIN32
  args.push_back("tab\there");
#endif
  std::vector<std::string> steps = {"args"};
  steps.insert(steps.end(), args.begin(), args.end());
  Ran r = run(steps);
  ASSERT_EQ(r.code, 0);
  std::vector<std::string> got;
  for (const std::string& line : splitString(clean(r.out), "\n")) {
    size_t a = line.find('<'), b = line.rfind('>');
    if (a != std::string::npos && b != std::string::npos && b > a) got.push_back(line.substr(a + 1, b - a - 1));
  }
  EXPECT_EQ(got, args) << r.out;
}

TEST(Start, TerminalIs250ColumnsBy50Rows) {
  Ran r = run({"size"});
  EXPECT_NE(clean(r.out).find("250x50"), std::string::npos) << r.out;
}

TEST(Start, RunsInTheFolderWithOurEnvironment) {
  TempDir tmp;
  ScopedEnv env({{"TERM_TEST_VALUE", "from the parent"}});
  Ran r = run({"cwd", "env", "TERM_TEST_VALUE"}, tmp.path());
  std::vector<std::string> lines = splitString(clean(r.out), "\n");
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_TRUE(std::filesystem::equivalent(trimSpace(lines[0]), tmp.path())) << lines[0];
  EXPECT_EQ(trimSpace(lines[1]), "from the parent");
}

TEST(Start, ReadsEndWhenTheChildEndsThoughTheTerminalIsStillOpen) {
  TempDir tmp;
  std::string ids = tmp.path() + "/ids";
  // The grandchild leaves the session and keeps the terminal open for a minute.
  Ran r = run({"detach", ids, "line", "bye", "exit", "0"});
  EXPECT_EQ(r.end, "EOF");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(clean(r.out).find("bye"), std::string::npos) << r.out;
  std::vector<int64_t> held = idsIn(ids);
  ASSERT_EQ(held.size(), 1u);
#ifndef _WIN32
  EXPECT_TRUE(processRunning(held[0])) << "the reads ended only because the terminal was closed";
#endif
  killTree(held[0]);
  EXPECT_FALSE(processRunning(held[0]));
}

TEST(Start, ReadsEndWhenTheChildEndsThoughOthersKeepWriting) {
  TempDir tmp;
  std::string ids = tmp.path() + "/ids";
  // The grandchild leaves the session and writes to the terminal without pause.
  Ran r = run({"flood", ids, "line", "bye", "exit", "0"});
  EXPECT_EQ(r.end, "EOF");
  EXPECT_EQ(r.code, 0);
  std::vector<int64_t> held = idsIn(ids);
  ASSERT_EQ(held.size(), 1u);
  killTree(held[0]);
  EXPECT_FALSE(processRunning(held[0]));
}

#ifndef _WIN32
// A descriptor someone opened without O_CLOEXEC reaches no child, through
// close_range and through the one-by-one path of kernels without it.
TEST(Launch, DescriptorsLeftOpenReachNoChild) {
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // no O_CLOEXEC, as a library might leave one
  for (bool withoutCloseRange : {false, true}) {
    SCOPED_TRACE(withoutCloseRange ? "one by one" : "close_range");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string program = childProgram();
    posix::Argv argv(program, {"fds"});
    posix::Launch l;
    l.path = program.c_str();
    l.argv = argv.ptrs.data();
    l.stdio[1] = out[1];
    l.withoutCloseRange = withoutCloseRange;
    pid_t pid = 0;
    ASSERT_OK(posix::launch(l, pid));
    ::close(out[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    posix::waitFor(pid, status);
    EXPECT_EQ(got, "fds:\n");
    EXPECT_EQ(posix::exitCode(status), 0);
  }
  ::close(leaked[0]);
  ::close(leaked[1]);
}

TEST(Start, ParallelStartsShareNoDescriptors) {
  size_t before = openDescriptors();
  std::vector<Ran> results(4);
  std::vector<std::thread> threads;
  for (Ran& r : results) threads.emplace_back([&r] { r = run({"sleep", "50", "fds"}); });
  for (std::thread& t : threads) t.join();
  for (const Ran& r : results) {
    EXPECT_EQ(r.out, "fds:\n");
    EXPECT_EQ(r.code, 0);
  }
  EXPECT_EQ(openDescriptors(), before);
}
#endif

}  // namespace
