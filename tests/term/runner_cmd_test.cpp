// SPDX-License-Identifier: MIT
// cmd.exe named as the setup (["cmd", "/c", "setup.cmd", "{game}"], a
// natural way to write a Windows setup), run for real by Start: the
// command after /c gets each argument whole, a batch file and a program
// alike, and nothing in a game folder's name starts a command of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/testutil.h"
#include "term/term.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::term;

#ifdef _WIN32

// The arguments the child printed ("<arg>" lines), and its exit code.
std::vector<std::string> printedArgs(Proc& p, int64_t& code) {
  std::string out;
  char buf[4096];
  for (;;) {
    size_t n = 0;
    Error e = p.read(buf, sizeof buf, n);
    out.append(buf, n);
    if (e) break;
  }
  code = p.wait();
  std::vector<std::string> got;
  for (const std::string& line : splitString(clean(out), "\n")) {
    size_t a = line.find('<'), b = line.rfind('>');
    if (a != std::string::npos && b != std::string::npos && b > a) got.push_back(line.substr(a + 1, b - a - 1));
  }
  return got;
}

TEST(StartCmd, GameFoldersReachTheCommandWholeAndRunNothing) {
  TempDir tmp;
  const std::string folder = tmp.sub("build");
  tmp.file("build/setup.cmd", "@\"" + childProgram() + "\" con args %*\r\n@exit /b 7\r\n");
  // What the names would run unquoted: "Testgame" after &, "b" after |.
  tmp.file("build/Testgame.cmd", "@echo ran> \"%~dp0ran.txt\"\r\n");
  tmp.file("build/b.cmd", "@echo ran> \"%~dp0ran.txt\"\r\n");
  const std::vector<std::string> games = {R"(C:\x&Testgame)", R"(D:\R&D\Games\Testgame)", R"(C:\a|b)",
                                          R"(C:\a^b)", R"(C:\Program Files (x86)\Testgame)", "x=y,z;w", "!bang!"};
  // Wine's cmd reads substituted text once more (a variable's value, and %*
  // in the batch file), which Windows' does not: under Wine a % goes to the
  // program alone, and only one that opens no variable.
  std::vector<std::string> percent = {R"(C:\50% off\Testgame)"};
  if (!underWine())
    for (const char* more : {R"(D:\100%PATH%\Game)", "%TARNWICK_NOT_SET%"}) percent.push_back(more);

  for (const char* cmd : {"cmd", "CMD.EXE"}) {
    for (bool script : {true, false}) {
      std::vector<std::string> args = script ? std::vector<std::string>{"/c", "setup.cmd"}
                                             : std::vector<std::string>{"/c", childProgram(), "con", "args"};
      std::vector<std::string> want = games;
      if (!script || !underWine()) want.insert(want.end(), percent.begin(), percent.end());
      args.insert(args.end(), want.begin(), want.end());
      std::unique_ptr<Proc> p;
      ASSERT_OK(start(folder, cmd, args, p));
      int64_t code = -1;
      EXPECT_EQ(printedArgs(*p, code), want) << cmd << " " << args[1];
      EXPECT_EQ(code, script ? 7 : 0);
    }
  }
  EXPECT_FALSE(fileExists(paths::join({folder, "ran.txt"}))) << "a game folder's name ran a command";
}

TEST(StartCmd, RefusesWhatItCannotPassWithTheReason) {
  TempDir tmp;
  std::unique_ptr<Proc> p;
  EXPECT_EQ(start(tmp.path(), "cmd.exe", {"/v:on", "/c", "setup.cmd"}, p).text(),
            "cmd.exe /v:on would expand ! in the setup's arguments: leave delayed expansion off");
  EXPECT_EQ(start(tmp.path(), "cmd", {"/c", "setup.cmd", "say \"hi\""}, p).text(),
            "cmd.exe cannot pass a double quote or a control character to a batch file: say \"hi\"");
  EXPECT_EQ(p, nullptr);
}

#endif

}  // namespace
