// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/cmdexe.h"
#include "support/testutil.h"
#include "support/winargv.h"
#include "term/term.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "base/win.h"
#endif

namespace {

using namespace recomp;
using namespace recomp::term;
#ifdef _WIN32
using recomp::base::narrow;
using recomp::base::widen;
#endif

// From minCount to four arguments of up to eight characters of alphabet.
std::vector<std::string> randomArgs(std::mt19937& rng, std::string_view alphabet, int minCount) {
  std::uniform_int_distribution<int> count(minCount, 4), len(0, 8), pick(0, int(alphabet.size()) - 1);
  std::vector<std::string> args;
  for (int k = count(rng); k > 0; k--) {
    std::string a;
    for (int n = len(rng); n > 0; n--) a += alphabet[size_t(pick(rng))];
    args.push_back(a);
  }
  return args;
}

struct LineCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::string want;
};

const LineCase kLineCases[] = {
    {"plain_program", R"(C:\Tools\setup.exe)", {}, R"(C:\Tools\setup.exe)"},
    {"program_with_a_space", R"(C:\Program Files\PowerShell\pwsh.exe)", {}, R"("C:\Program Files\PowerShell\pwsh.exe")"},
    {"empty_program", "", {}, R"("")"},
    {"quote_in_program", "\"odd\".exe", {}, R"("odd.exe")"},
    {"tab_in_program", "a\tb.exe", {}, "\"a\tb.exe\""},
    {"empty_argument", "p", {""}, R"(p "")"},
    {"plain_arguments", "p", {"-File", R"(tools\setup.ps1)"}, R"(p -File tools\setup.ps1)"},
    {"argument_with_a_space", "p", {"a b"}, R"(p "a b")"},
    {"argument_with_a_tab", "p", {"a\tb"}, "p \"a\tb\""},
    {"quotes_in_a_spaced_argument", "p", {R"(say "hi")"}, R"(p "say \"hi\"")"},
    {"quote_in_a_word", "p", {R"(a"b)"}, R"(p a\"b)"},
    {"backslash_before_a_quote", "p", {R"(a\"b)"}, R"(p a\\\"b)"},
    {"two_backslashes_before_a_quote", "p", {R"(a\\"b)"}, R"(p a\\\\\"b)"},
    {"trailing_backslash_unquoted", "p", {R"(x\)"}, R"(p x\)"},
    {"trailing_backslash_quoted", "p", {R"(C:\Program Files\Game\)"}, R"(p "C:\Program Files\Game\\")"},
    {"two_trailing_backslashes_quoted", "p", {R"(a b\\)"}, R"(p "a b\\\\")"},
    {"unc_path", "p", {R"(\\server\share)"}, R"(p \\server\share)"},
    {"empty_among_others", "p", {"one", "", "two words"}, R"(p one "" "two words")"},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << "[" << c.want << "]"; }

class LineTable : public testing::TestWithParam<LineCase> {};

TEST_P(LineTable, Composes) {
  const LineCase& c = GetParam();
  EXPECT_EQ(windowsCommandLine(c.program, c.args), c.want);
}

INSTANTIATE_TEST_SUITE_P(WindowsCommandLine, LineTable, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

// The splitter that the fuzz target holds the quoting against reads every
// composed line back (on Windows it is checked against the real function).
TEST(WindowsCommandLine, TheSplitterReadsTheComposedLinesBack) {
  for (const LineCase& c : kLineCases) {
    if (c.program.empty() || c.program.find('"') != std::string::npos) continue;  // not kept by design
    std::vector<std::string> want = {c.program};
    want.insert(want.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(fake::splitWindowsCommandLine(c.want), want) << c.name;
  }
}

struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> want;
};

const SplitCase kSplitCases[] = {
    {"blanks_between_and_after", "p \t a   b  ", {"p", "a", "b"}},
    {"leading_blank_is_an_empty_program", " p a", {"", "p", "a"}},
    {"quoted_program_takes_no_escapes", R"("C:\Program Files\x\" a)", {R"(C:\Program Files\x\)", "a"}},
    {"program_ends_at_a_blank_whatever_quotes", R"(a"b c" d)", {R"(a"b)", "c d"}},
    {"backslashes_alone_are_literal", R"(p a\\b c\)", {"p", R"(a\\b)", R"(c\)"}},
    {"even_backslashes_then_a_quote_opens", R"(p a\\"b c")", {"p", R"(a\b c)"}},
    {"odd_backslashes_then_a_quote_is_literal", R"(p a\\\"b c)", {"p", R"(a\"b)", "c"}},
    {"empty_argument", R"(p "" x)", {"p", "", "x"}},
    {"quotes_join_parts", R"(p a"b c"d)", {"p", "ab cd"}},
    {"unclosed_quote_runs_to_the_end", R"(p "a b  )", {"p", "a b  "}},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << "[" << c.line << "]"; }

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, Splits) { EXPECT_EQ(fake::splitWindowsCommandLine(GetParam().line), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(WindowsCommandLine, SplitTable, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST(IsBatchFile, ByTheExtensionAsWindowsReadsIt) {
  const std::pair<std::string, bool> cases[] = {
      {R"(C:\b\setup.cmd)", true},  {R"(C:\b\SETUP.BAT)", true},  {R"(C:\b\setup.Cmd)", true},
      {R"(C:\b\setup.cmd. .)", true}, {R"(C:\b\setup.exe)", false}, {R"(C:\b.cmd\setup.exe)", false},
      {"cmd", false},                 {R"(C:\b\setup.cmdx)", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(isBatchFile(path), want) << path;
}

const std::string kCmdExe = R"(C:\Windows\system32\cmd.exe)";

struct BatchCase {
  const char* name;
  std::string script;
  std::vector<std::string> args;
  std::string line;  // after "<cmd.exe>" /d /v:off /s /c
  std::vector<std::pair<std::string, std::string>> env = {};
};

const BatchCase kBatchCases[] = {
    {"plain", R"(C:\b\tools\setup.cmd)", {"-Yes", R"(tools\setup.ps1)", "C:/x+y@z~1"},
     R"(""C:\b\tools\setup.cmd" -Yes tools\setup.ps1 C:/x+y@z~1")"},
    {"no_arguments", R"(C:\b\setup.bat)", {}, R"(""C:\b\setup.bat"")"},
    {"operators_quoted", R"(C:\b\setup.cmd)", {R"(D:\R&D\Game)", "a|b", "<in>", "a^b", "(x86)", "!x!"},
     R"x(""C:\b\setup.cmd" "D:\R&D\Game" "a|b" "<in>" "a^b" "(x86)" "!x!"")x"},
    {"separators_quoted", R"(C:\b\setup.cmd)", {"two words", "a=b", "x,y", "s;t", "tab\there", ""},
     "\"\"C:\\b\\setup.cmd\" \"two words\" \"a=b\" \"x,y\" \"s;t\" \"tab\there\" \"\"\""},
    {"percent_through_a_variable", R"(C:\b\setup.cmd)", {"-Game", R"(D:\100%PATH%\Game)", "100%"},
     R"(""C:\b\setup.cmd" -Game "%TARNWICK_BATCH_2%" "%TARNWICK_BATCH_3%"")",
     {{"TARNWICK_BATCH_2", R"(D:\100%PATH%\Game)"}, {"TARNWICK_BATCH_3", "100%"}}},
    {"script_with_operators", R"(D:\R&D (x86)\setup.cmd)", {"x"}, R"(""D:\R&D (x86)\setup.cmd" x")"},
    {"script_with_a_percent", R"(D:\100%\setup.cmd)", {}, R"(""%TARNWICK_BATCH_0%"")",
     {{"TARNWICK_BATCH_0", R"(D:\100%\setup.cmd)"}}},
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << "[" << c.line << "]"; }

class BatchTable : public testing::TestWithParam<BatchCase> {};

TEST_P(BatchTable, Composes) {
  const BatchCase& c = GetParam();
  BatchCommand b;
  ASSERT_OK(batchCommand(kCmdExe, c.script, c.args, b));
  EXPECT_EQ(b.line, "\"" + kCmdExe + "\" /d /v:off /s /c " + c.line);
  EXPECT_EQ(b.env, c.env);
}

// cmd's reading of the line gives the batch file each argument as it was.
TEST_P(BatchTable, ReachesTheBatchFileIntact) {
  const BatchCase& c = GetParam();
  BatchCommand b;
  ASSERT_OK(batchCommand(kCmdExe, c.script, c.args, b));
  std::vector<std::string> got, want = {c.script};
  want.insert(want.end(), c.args.begin(), c.args.end());
  ASSERT_TRUE(fake::batchArgs(b.line, b.env, got)) << b.line;
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(BatchCommand, BatchTable, testing::ValuesIn(kBatchCases),
                         [](const testing::TestParamInfo<BatchCase>& i) { return std::string(i.param.name); });

TEST(BatchCommand, RefusesWhatCmdCannotCarry) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"(C:\b\setup.cmd)", {R"(say "hi")"}},
      {R"(C:\b\setup.cmd)", {"one\r\ntwo"}},
      {R"(C:\b\setup.cmd)", {std::string("nul\0x", 5)}},
      {R"(C:\b\"odd".cmd)", {}},
  };
  for (const auto& [script, args] : cases) {
    BatchCommand b;
    Error e = batchCommand(kCmdExe, script, args, b);
    const std::string& bad = args.empty() ? script : args[0];
    EXPECT_EQ(e.text(), "cmd.exe cannot pass a double quote or a control character to a batch file: " + bad);
  }
}

TEST(BatchCommand, RandomArgumentsReachTheBatchFileIntact) {
  std::mt19937 rng(1809);
  for (int i = 0; i < 3000; i++) {
    std::vector<std::string> args = randomArgs(rng, "a &%^|<>()!=,;\\P\t", 0);
    BatchCommand b;
    ASSERT_OK(batchCommand(kCmdExe, R"(C:\R&D\x.cmd)", args, b));
    std::vector<std::string> got, want = {R"(C:\R&D\x.cmd)"};
    want.insert(want.end(), args.begin(), args.end());
    ASSERT_TRUE(fake::batchArgs(b.line, b.env, got)) << b.line;
    ASSERT_EQ(got, want) << b.line;
  }
}

TEST(BatchCommand, TheModelSeesWhatWouldRunOrExpand) {
  const std::vector<std::pair<std::string, std::string>> env = {{"A", "x & y"}};
  const std::pair<std::string, bool> cases[] = {
      {"cmd /d /v:off /s /c \"\"s.cmd\" a & b\"", false},       // an operator outside quotes
      {"cmd /d /v:off /s /c \"\"s.cmd\" %PATH%\"", false},      // a variable of the user's
      {"cmd /d /v:off /s /c \"\"s.cmd\" %A%\"", false},         // a value with an operator, unquoted
      {"cmd /d /v:off /s /c \"\"s.cmd\" \"%a%\"\"", true},      // names ignore case
      {"cmd /d /v:off /c \"s.cmd\"", false},                    // not the form the model reads
  };
  for (const auto& [line, ok] : cases) {
    std::vector<std::string> got;
    EXPECT_EQ(fake::batchArgs(line, env, got), ok) << line;
  }
}

TEST(IsCmd, ByTheFileNameInAnyFolderAndCase) {
  const std::pair<std::string, bool> cases[] = {
      {"cmd", true},        {"cmd.exe", true},          {R"(C:\Windows\System32\CMD.EXE)", true},
      {"Cmd.Exe. ", true},  {"C:/tools/cmd", true},     {"cmd.com", false},
      {"mycmd.exe", false}, {R"(C:\cmd\x.exe)", false}, {"setup.cmd", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(isCmd(path), want) << path;
}

struct CmdCase {
  const char* name;
  std::vector<std::string> args;
  std::string line;  // after "<cmd.exe>"
  std::vector<std::pair<std::string, std::string>> env = {};
};

// A game folder from a Steam library named "C:\x&": without the quotes cmd
// ran "\steamapps\common\Testgame" as a second command.
const CmdCase kCmdCases[] = {
    {"setup_and_game_folder", {"/c", "setup.cmd", R"(C:\x&\steamapps\common\Testgame)"},
     R"( /d /v:off /s /c "setup.cmd "C:\x&\steamapps\common\Testgame"")"},
    {"operators_quoted", {"/C", "setup.cmd", "a|b", "a^b", "<in>", "(x86)", "!x!", "two words", "-Yes"},
     R"x( /d /v:off /s /c "setup.cmd "a|b" "a^b" "<in>" "(x86)" "!x!" "two words" -Yes")x"},
    {"percent_through_a_variable", {"/c", "setup.cmd", R"(D:\100%PATH%\Game)"},
     R"( /d /v:off /s /c "setup.cmd "%TARNWICK_BATCH_3%"")", {{"TARNWICK_BATCH_3", R"(D:\100%PATH%\Game)"}}},
    {"a_program_keeps_a_trailing_backslash", {"/r", "tool.exe", R"(C:\Program Files\Game\)", R"(D:\)"},
     R"( /d /v:off /s /c "tool.exe "C:\Program Files\Game\\" D:\")"},
    {"a_builtin_stays_plain", {"/c", "echo", "a&b"}, R"( /d /v:off /s /c "echo "a&b"")"},
    {"command_with_a_space", {"/c", R"(C:\My Tools\setup.cmd)", "x"}, R"( /d /v:off /s /c ""C:\My Tools\setup.cmd" x")"},
    {"switches_kept_once", {"/q", "/D", "/e:on", "/S", "/c", "setup.cmd"}, R"( /q /e:on /d /v:off /s /c "setup.cmd")"},
    {"call_with_plain_arguments", {"/c", "call", "setup.cmd", "-Yes"}, R"( /d /v:off /s /c "call setup.cmd -Yes")"},
    {"keep_the_window", {"/k", "setup.cmd", "a&b"}, R"( /d /v:off /s /k "setup.cmd "a&b"")"},
    {"no_command", {}, " /d /v:off"},
};

void PrintTo(const CmdCase& c, std::ostream* os) { *os << "[" << c.line << "]"; }

class CmdTable : public testing::TestWithParam<CmdCase> {};

TEST_P(CmdTable, Composes) {
  const CmdCase& c = GetParam();
  BatchCommand b;
  ASSERT_OK(cmdCommand(kCmdExe, c.args, b));
  EXPECT_EQ(b.line, "\"" + kCmdExe + "\"" + c.line);
  EXPECT_EQ(b.env, c.env);
}

// The command gets each argument as it was: a batch file as %~n, a program
// by CommandLineToArgvW's rules.
// (The model reads /c lines: /k and no command are left to Composes.)
TEST_P(CmdTable, ReachesTheCommandIntact) {
  const CmdCase& c = GetParam();
  auto run = std::find_if(c.args.begin(), c.args.end(), [](const std::string& a) {
    return a == "/c" || a == "/C" || a == "/r";
  });
  if (run == c.args.end()) GTEST_SKIP() << "no /c";
  BatchCommand b;
  ASSERT_OK(cmdCommand(kCmdExe, c.args, b));
  const std::vector<std::string> want(run + 1, c.args.end());
  std::vector<std::string> got;
  if (isBatchFile(want[0]) || want[0] == "call") ASSERT_TRUE(fake::batchArgs(b.line, b.env, got)) << b.line;
  else ASSERT_TRUE(fake::programArgs(b.line, b.env, got)) << b.line;
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(CmdCommand, CmdTable, testing::ValuesIn(kCmdCases),
                         [](const testing::TestParamInfo<CmdCase>& i) { return std::string(i.param.name); });

TEST(CmdCommand, RefusesWithAReason) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/v:on", "/c", "setup.cmd"}, "cmd.exe /v:on would expand ! in the setup's arguments: leave delayed expansion off"},
      {{"/V", "/c", "setup.cmd"}, "cmd.exe /V would expand ! in the setup's arguments: leave delayed expansion off"},
      {{"/t:0a", "/c", "setup.cmd"},
       "cmd.exe cannot take /t:0a before /c: only /q, /d, /a, /u, /s, /e:on, /e:off, /f:on, /f:off and /v:off"},
      {{"setup.cmd", "/c"},
       "cmd.exe cannot take setup.cmd before /c: only /q, /d, /a, /u, /s, /e:on, /e:off, /f:on, /f:off and /v:off"},
      {{"/c", "setup.cmd", R"(say "hi")"},
       R"(cmd.exe cannot pass a double quote or a control character to a batch file: say "hi")"},
      {{"/c", "setup.cmd", "one\r\ntwo"},
       "cmd.exe cannot pass a double quote or a control character to a batch file: one\r\ntwo"},
      {{"/c", "CALL", "setup.cmd", R"(C:\x&y)"},
       R"(cmd.exe's call reads its line a second time, so it cannot pass C:\x&y safely)"},
  };
  for (const auto& [args, why] : cases) {
    BatchCommand b;
    EXPECT_EQ(cmdCommand(kCmdExe, args, b).text(), why) << args[0];
  }
}

TEST(CmdCommand, RandomArgumentsReachTheCommandIntact) {
  std::mt19937 rng(1809);
  for (int i = 0; i < 3000; i++) {
    std::vector<std::string> args = randomArgs(rng, "a &%^|<>()!=,;\\P\t", 0);
    for (const char* command : {R"(C:\R&D\x.cmd)", "tool.exe"}) {
      std::vector<std::string> all = {"/c", command};
      all.insert(all.end(), args.begin(), args.end());
      BatchCommand b;
      ASSERT_OK(cmdCommand(kCmdExe, all, b));
      std::vector<std::string> got, want(all.begin() + 1, all.end());
      if (isBatchFile(command)) ASSERT_TRUE(fake::batchArgs(b.line, b.env, got)) << b.line;
      else ASSERT_TRUE(fake::programArgs(b.line, b.env, got)) << b.line;
      ASSERT_EQ(got, want) << b.line;
    }
  }
}

#ifdef _WIN32

// What CommandLineToArgvW reads back from a command line.
std::vector<std::string> parse(const std::string& line) {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(widen(line).c_str(), &n);
  std::vector<std::string> out;
  for (int i = 0; argv && i < n; i++) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}

TEST(WindowsCommandLine, RoundTripsThroughCommandLineToArgvW) {
  for (const LineCase& c : kLineCases) {
    if (c.program.empty() || c.program.find('"') != std::string::npos) continue;  // not kept by design
    std::vector<std::string> want = {c.program};
    want.insert(want.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(parse(windowsCommandLine(c.program, c.args)), want) << c.want;
  }
}

TEST(WindowsCommandLine, RoundTripsRandomArguments) {
  std::mt19937 rng(1809);
  for (int i = 0; i < 3000; i++) {
    std::vector<std::string> args = randomArgs(rng, "a \t\"\\\\b", 1);
    std::string program = i % 2 ? R"(C:\Program Files\x.exe)" : R"(C:\x.exe)";
    std::vector<std::string> want = {program};
    want.insert(want.end(), args.begin(), args.end());
    std::string line = windowsCommandLine(program, args);
    ASSERT_EQ(parse(line), want) << line;
    ASSERT_EQ(fake::splitWindowsCommandLine(line), want) << line;
  }
}

TEST(WindowsCommandLine, TheSplitterAgreesWithCommandLineToArgvW) {
  for (const SplitCase& c : kSplitCases) EXPECT_EQ(parse(c.line), c.want) << c.name;
}

#endif

}  // namespace
