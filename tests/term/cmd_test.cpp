// SPDX-License-Identifier: MIT
// Cmd, Command and lookPath with the helper program (child_main.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

#include "child.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/testutil.h"
#include "term/term.h"

#ifndef _WIN32
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::term;

Cmd helper(std::vector<std::string> steps) { return command(childProgram(), std::move(steps)); }

struct RunCase {
  std::vector<std::string> steps;
  std::string want;  // the error's text, "" for none
};

TEST(Cmd, RunReportsTheExitStatus) {
  std::vector<RunCase> cases = {
      {{"exit", "0"}, ""},
      {{}, ""},
      {{"exit", "3"}, "exit status 3"},
#ifndef _WIN32
      {{"signal", "9"}, "signal: killed"},
#endif
  };
  for (const RunCase& c : cases) {
    Error e = helper(c.steps).run();
    EXPECT_EQ(e.text(), c.want) << (c.steps.empty() ? "" : c.steps.back());
    EXPECT_EQ(bool(e), !c.want.empty());
  }
}

TEST(Cmd, OutputCollectsStandardOutput) {
  std::string out;
  EXPECT_OK(helper({"line", "first", "out", "second"}).output(out));
  EXPECT_EQ(out, "first\nsecond");

  // A failing child's output is still there beside the error.
  Error e = helper({"line", "partial", "exit", "2"}).output(out);
  EXPECT_EQ(e.text(), "exit status 2");
  EXPECT_EQ(out, "partial\n");
}

TEST(Cmd, StartThenWait) {
  std::unique_ptr<Child> c;
  ASSERT_OK(helper({"sleep", "100", "exit", "4"}).start(c));
  ASSERT_NE(c, nullptr);
  EXPECT_GT(c->pid, 0);
  EXPECT_EQ(c->wait().text(), "exit status 4");
}

// A watched program's end comes back, whatever it writes, while nobody
// has it as a child to wait for; a stop ends the wait, not the program.
TEST(Cmd, AWatchedProgramTellsHowItEnded) {
  const RunCase cases[] = {
      {{"line", "0", "out", "exit status 1", "exit", "0"}, ""},
      {{"exit", "4"}, "exit status 4"},
      {{"sleep", "200", "exit", "3"}, "exit status 3"},
  };
  for (const RunCase& c : cases) {
    std::unique_ptr<Watched> w;
    ASSERT_OK(helper(c.steps).startWatched(w));
#ifndef _WIN32
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the program and the shell watching it are nobody's children";
#endif
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->wait({}).text(), c.want);
  }
  std::unique_ptr<Watched> w;
  EXPECT_TRUE(command("term-test-no-such-program", {}).startWatched(w).is(Error::Kind::kNotFound));
  EXPECT_EQ(w, nullptr);

  ASSERT_OK(helper({"sleep", "5000"}).startWatched(w));
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(w->wait(stop.get_token()).is(Error::Kind::kCancelled));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4)) << "the stop ended the wait";
  stopper.join();
}

#ifdef _WIN32
TEST(Cmd, CommandAsksForAHiddenWindowAndNoConsole) {
  std::string out;
  ASSERT_OK(helper({"startup"}).output(out));
  EXPECT_EQ(out, "show=0 window=0\n");  // SW_HIDE; CREATE_NO_WINDOW leaves the console without a window

  Cmd plain{childProgram(), {"startup"}, "", {}, false};
  ASSERT_OK(plain.output(out));
  EXPECT_NE(out.substr(0, 7), "show=0 ") << out;
}
#endif

struct EnvCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> add;
  std::string want;
};

TEST(Cmd, EnvironmentIsOursPlusAdditionsWithTheLastWinning) {
  ScopedEnv ours({{"TERM_CMD_A", "ours"}, {"TERM_CMD_B", std::nullopt}});
  const EnvCase cases[] = {
      {"TERM_CMD_A", {}, "ours"},
      {"TERM_CMD_A", {{"TERM_CMD_A", "added"}}, "added"},
      {"TERM_CMD_A", {{"TERM_CMD_A", "first"}, {"TERM_CMD_A", "last"}}, "last"},
      {"TERM_CMD_B", {{"TERM_CMD_B", "new"}}, "new"},
      {"TERM_CMD_B", {{"TERM_CMD_A", "other"}}, "<unset>"},
      {"TERM_CMD_A", {{"TERM_CMD_B", "other"}}, "ours"},
  };
  for (const EnvCase& c : cases) {
    Cmd cmd = helper({"env", c.name});
    cmd.env = c.add;
    std::string out;
    EXPECT_OK(cmd.output(out));
    EXPECT_EQ(out, c.want + "\n") << c.name << " with " << c.add.size() << " additions";
  }
  EXPECT_EQ(envValue("TERM_CMD_A"), "ours") << "our own environment is left as it was";
}

TEST(Cmd, RunsInTheGivenFolder) {
  TempDir tmp;
  Cmd cmd = helper({"cwd"});
  cmd.dir = tmp.path();
  std::string out;
  ASSERT_OK(cmd.output(out));
  EXPECT_TRUE(std::filesystem::equivalent(trimSpace(out), tmp.path())) << out;
}

TEST(Cmd, UnknownNameGivesTheLookupError) {
  Error e = command("term-test-no-such-program", {}).run();
#ifdef _WIN32
  EXPECT_EQ(e.text(), "exec: \"term-test-no-such-program\": executable file not found in %PATH%");
#else
  EXPECT_EQ(e.text(), "exec: \"term-test-no-such-program\": executable file not found in $PATH");
#endif
  std::string out;
  EXPECT_EQ(command("term-test-no-such-program", {}).output(out).text(), e.text());
}

TEST(LookPath, FindsProgramsAsTheSystemDoes) {
  TempDir tmp;
  std::string bin = tmp.sub("bin"), other = tmp.sub("other");
#ifdef _WIN32
  tmp.file("bin/tool.exe", "x");
  tmp.file("bin/notes.txt", "x");
  tmp.file("other/tool.cmd", "x");
  tmp.sub("bin/folder.exe");
  // Past the 260 characters of a plain path: found all the same.
  std::string deep = tmp.path();
  for (int i = 0; i < 10; i++) deep = paths::join({deep, "a-folder-name-of-thirty-chars-" + std::to_string(i)});
  ASSERT_GT(deep.size(), 300u);
  ASSERT_OK(makeDirs(deep));
  ASSERT_OK(writeFile(paths::join({deep, "deep.exe"}), "x", 0644));
  ScopedEnv env({{"PATH", bin + ";" + other + ";" + deep}, {"PATHEXT", ".COM;.EXE;.CMD"}});
  struct Case {
    std::string name, full, err;
  } cases[] = {
      {"tool", bin + "\\tool.exe", ""},
      {"tool.cmd", other + "\\tool.cmd", ""},
      {"notes.txt", bin + "\\notes.txt", ""},
      {"notes", "", "exec: \"notes\": executable file not found in %PATH%"},
      {"folder", "", "exec: \"folder\": executable file not found in %PATH%"},
      {bin + "\\tool", bin + "\\tool.exe", ""},
      {bin + "\\none", "", "exec: \"" + bin + "\\none\": file does not exist"},
      {"deep", deep + "\\deep.exe", ""},
      {deep + "\\deep", deep + "\\deep.exe", ""},
  };
#else
  (void)writeFile(bin + "/tool", "#!/bin/sh\n", 0755);
  (void)writeFile(bin + "/plain", "", 0644);
  (void)writeFile(other + "/plain", "#!/bin/sh\n", 0755);
  tmp.sub("bin/folder");
  ScopedEnv env({{"PATH", bin + ":" + other}});
  struct Case {
    std::string name, full, err;
  } cases[] = {
      {"tool", bin + "/tool", ""},
      {"plain", other + "/plain", ""},  // the first one found is not executable
      {"folder", "", "exec: \"folder\": executable file not found in $PATH"},
      {"none", "", "exec: \"none\": executable file not found in $PATH"},
      {"", "", "exec: \"\": executable file not found in $PATH"},
      {bin + "/tool", bin + "/tool", ""},
      {bin + "/plain", "", "exec: \"" + bin + "/plain\": permission denied"},
      {bin + "/folder", "", "exec: \"" + bin + "/folder\": is a directory"},
      {bin + "/none", "", "exec: \"" + bin + "/none\": stat " + bin + "/none: no such file or directory"},
  };
#endif
  for (const Case& c : cases) {
    std::string full;
    Error e = lookPath(c.name, full);
    EXPECT_EQ(e.text(), c.err) << c.name;
    EXPECT_EQ(full, c.full) << c.name;
  }
}

#ifndef _WIN32
// An empty entry of PATH means the current folder to execvp, and so does a
// relative one: a program planted in the folder the installer was started
// from (a Downloads folder) would run for "zenity". Neither is looked in.
TEST(LookPath, NeverFromTheCurrentFolder) {
  TempDir tmp;
  const std::string bin = tmp.sub("bin"), work = tmp.sub("work");
  ASSERT_OK(writeFile(work + "/zenity", "#!/bin/sh\necho planted\n", 0755));
  ASSERT_OK(makeDirs(work + "/sub"));
  ASSERT_OK(writeFile(work + "/sub/zenity", "#!/bin/sh\necho planted\n", 0755));
  ASSERT_OK(writeFile(bin + "/zenity", "#!/bin/sh\n", 0755));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(work.c_str()), 0);
  struct Case {
    std::string path, full;
  } cases[] = {
      {"/nonexistent:", ""},
      {":/nonexistent", ""},
      {"/nonexistent::/also-not", ""},
      {".", ""},
      {"./sub", ""},
      {"sub", ""},
      {"/nonexistent::" + bin, bin + "/zenity"},
      {".:" + bin, bin + "/zenity"},
  };
  for (const Case& c : cases) {
    ScopedEnv env({{"PATH", c.path}});
    std::string full;
    Error e = lookPath("zenity", full);
    EXPECT_EQ(full, c.full) << c.path;
    EXPECT_EQ(bool(e), c.full.empty()) << c.path;
  }
  ASSERT_EQ(::chdir(cwd), 0);
}
#endif

}  // namespace

