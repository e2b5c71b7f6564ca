// SPDX-License-Identifier: MIT
#include "pipeline/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pipeline/build.h"
#include "support/testutil.h"
#include "term/term.h"

namespace {

using namespace recomp;
using namespace recomp::pipeline;

struct Folded {
  std::deque<std::string> lines;
  int64_t step, steps;
  std::string stepText;
  int64_t toolStep, toolSteps;
  std::string toolText;
  double stepDone;
  bool operator==(const Folded&) const = default;
};

// Folds chunks into lines as the build's read loop does: raw, each chunk
// cleaned alone, or through a Cleaner that holds back across reads.
Folded fold(const std::vector<std::string>& chunks, bool clean = false, bool streaming = false) {
  Progress p;
  p.stepText = kFirstStepText;
  term::Cleaner cleaner;
  for (const std::string& c : chunks) pipeline::fold(p, streaming ? cleaner.feed(c) : clean ? term::clean(c) : c);
  if (streaming) pipeline::fold(p, cleaner.finish());
  return {p.lines, p.step, p.steps, p.stepText, p.toolStep, p.toolSteps, p.toolText, p.stepDone};
}

}  // namespace

TEST(Output, FoldsCharacters) {
  struct Case {
    std::string in;
    std::deque<std::string> lines;
  } cases[] = {
      {"abc\rxy\n", {"xy", ""}},
      {"a\tb", {"a    b"}},
      {"\t", {"    "}},
      {"ok\r\n", {"", ""}},  // raw CR LF: the CR empties the line first
      {"bad \xFF\xC3 byte\n", {"bad \uFFFD\uFFFD byte", ""}},
      {"caf\xC3\xA9\x01", {"caf\u00e9\x01"}},
      {"a\n\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(fold({c.in}).lines, c.lines) << c.in;
}

TEST(Output, ProgressLines) {
  Folded f = fold({"[2/7] Building the game\n"});
  EXPECT_EQ(f.lines, (std::deque<std::string>{"[2/7] Building the game", ""}));
  EXPECT_EQ(f.step, 2);
  EXPECT_EQ(f.steps, 7);
  EXPECT_EQ(f.stepText, "Building the game");
  // A terminal shows a line before its line feed: it counts at the end of
  // the piece, and when a CR is about to empty it.
  f = fold({"[3/7] Link"});
  EXPECT_EQ(f.step, 3);
  EXPECT_EQ(f.stepText, "Link");
  f = fold({"[3/7] Linking\r[4/7] Packing\r\n"});
  EXPECT_EQ(f.step, 4);
  EXPECT_EQ(f.stepText, "Packing");
  EXPECT_EQ(f.lines, (std::deque<std::string>{"", ""}));
  f = fold({"[3/7] Linking\r", "\n"});
  EXPECT_EQ(f.step, 3);
  EXPECT_EQ(f.stepText, "Linking");
  // A line too long for a row is read up to a row's worth after a piece
  // (cut at a character's start), and whole at its end.
  const std::string longText(5000, 'x');
  f = fold({"[1/2] \xc3\xa9" + longText});
  EXPECT_EQ(f.stepText.size(), 4096u - 6);
  EXPECT_EQ(f.stepText.substr(0, 2), "\xc3\xa9");
  f = fold({"[1/2] \xc3\xa9" + longText + "\n"});
  EXPECT_EQ(f.stepText, "\xc3\xa9" + longText);
}

TEST(Output, StepPattern) {
  struct Case {
    const char* line;
    bool ok;
    int64_t step, steps;
    const char* text;
  } cases[] = {
      {"  [2/7]   text  ", true, 2, 7, "text"},
      {"[2/7]", false, 0, 0, ""},
      {"[2/7]    ", false, 0, 0, ""},
      {"x [2/7] text", false, 0, 0, ""},
      {"[2/7]text", true, 2, 7, "text"},
      {"[/7] text", false, 0, 0, ""},
      {"[2/] text", false, 0, 0, ""},
      {"[0/5] a b", true, 0, 5, "a b"},
      {"[99999999999999999999/3] big", true, INT64_MAX, 3, "big"},
      {"[1/2]\u00a0nbsp", true, 1, 2, "\u00a0nbsp"},
  };
  for (const Case& c : cases) {
    StepLine m = parseStepLine(c.line);
    EXPECT_EQ(m.ok, c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(m.step, c.step) << c.line;
    EXPECT_EQ(m.steps, c.steps) << c.line;
    EXPECT_EQ(m.text, c.text) << c.line;
  }
}

// The setup's steps and a tool's count inside one of them (the rules are
// at showStep in output.cpp). Each case is what the terminal showed, cleaned.
TEST(Output, TwoLevels) {
  struct Case {
    const char* what;
    std::string out;
    int64_t step, steps;
    std::string stepText;
    int64_t toolStep, toolSteps;
    std::string toolText;
    double stepDone;
  } cases[] = {
      {"a setup's steps, ninja inside the third",
       "[1/4] Checking tools\n[2/4] Configuring\n[3/4] Building SDL\n"
       "\r[0/683] Building C object a.o\r[156/683] Building C object b.o",
       3, 4, "Building SDL", 156, 683, "Building C object b.o", 155.0 / 683},
      {"the next step ends the tool's count",
       "[3/4] Building SDL\n\r[0/683] a.o\r[683/683] Linking\n[4/4] Installing\n", 4, 4, "Installing", 0, 0, "", 0},
      {"ninja alone: its check of the build files, then the build",
       "\r[0/2] Re-checking globbed directories...\n\r[0/32] Building C object f1.c.o\r[5/32] Building C object f5.c.o",
       5, 32, "Building C object f5.c.o", 0, 0, "", 0},
      {"ninja alone without a terminal, its build files made again",
       "[0/2] Re-checking globbed directories...\n[1/2] Re-running CMake...\n-- Configuring done\n"
       "[0/2] Re-checking globbed directories...\n[1/3] Building C object f14.c.o\n[2/3] Building C object f1.c.o\n",
       2, 3, "Building C object f1.c.o", 0, 0, "", 0},
      {"ninja's total changes as it goes", "\r[0/683] a\r[1/683] a\r[2/680] b\r[3/680] c\r[401/679] d", 401, 679, "d", 0,
       0, "", 0},
      {"a tool with the steps' total counts from 0",
       "[1/2] Configuring\n[2/2] Building\n\r[0/2] Re-checking globbed directories...\n"
       "\r[0/40] Building C object f1.c.o\r[7/40] Building C object f7.c.o",
       2, 2, "Building", 7, 40, "Building C object f7.c.o", 6.0 / 40},
      {"a second tool in the step keeps the bar where the first left it",
       "[3/4] Building SDL\n\r[0/50] tools\r[50/50] Linking tools\n\r[0/683] a.o\r[3/683] b.o", 3, 4, "Building SDL",
       3, 683, "b.o", 49.0 / 50},
      {"the same step again ends the tool's count, not the step's share",
       "[3/4] Building SDL\n\r[0/200] a.o\r[101/200] b.o\n[3/4] Building SDL: installing\n", 3, 4,
       "Building SDL: installing", 0, 0, "", 0.5},
      {"a count that does not begin is a new series", "[1/4] Checking tools\n[17/90] x.o\n", 17, 90, "x.o", 0, 0, "", 0},
      {"a step outside its series holds no count", "[5/4] Extra\n[1/10] a.o\n", 1, 10, "a.o", 0, 0, "", 0},
      {"a count of nothing is a series as before", "[1/4] Checking tools\n[1/0] odd\n", 1, 0, "odd", 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folded f = fold({c.out});
    EXPECT_EQ(f.step, c.step);
    EXPECT_EQ(f.steps, c.steps);
    EXPECT_EQ(f.stepText, c.stepText);
    EXPECT_EQ(f.toolStep, c.toolStep);
    EXPECT_EQ(f.toolSteps, c.toolSteps);
    EXPECT_EQ(f.toolText, c.toolText);
    EXPECT_DOUBLE_EQ(f.stepDone, c.stepDone);
    // Byte by byte, as a terminal would show it, the end is the same.
    std::vector<std::string> bytes;
    for (char b : c.out) bytes.emplace_back(1, b);
    EXPECT_EQ(fold(bytes), f);
  }
}

// Within a step the share of the bar never shrinks, whatever the tools print.
TEST(Output, TheBarNeverMovesBackWithinAStep) {
  Progress p;
  std::mt19937 rng(3);
  double last = 0;
  int64_t lastStep = 0;
  for (int i = 0; i < 3000; i++) {
    int64_t total = 1 + int64_t(rng() % 3) * 300;  // the setup's 1, a tool's 301 or 601
    std::string line = "[" + std::to_string(rng() % (total + 2)) + "/" + std::to_string(total) + "] x\n";
    if (i % 200 == 0) line = "[" + std::to_string(1 + i / 200 % 4) + "/4] step\n";
    pipeline::fold(p, line);
    const double share = p.steps > 0 ? (double(p.step - 1) + p.stepDone) / double(p.steps) : 0;
    if (p.steps == 4 && p.step == lastStep) {
      EXPECT_GE(share, last) << line;
    }
    last = share;
    lastStep = p.steps == 4 ? p.step : 0;
  }
}

TEST(Output, KeepsTheNewest5000Lines) {
  Folded f = fold({std::string(6000, '\n')});
  EXPECT_EQ(f.lines.size(), 5000u);
  f = fold({"first\n" + std::string(4999, '\n') + "last"});
  EXPECT_EQ(f.lines.size(), 5000u);
  EXPECT_EQ(f.lines.front(), "");
  EXPECT_EQ(f.lines.back(), "last");
}

TEST(Output, WritesTheLogWithCarriageReturnsAsLineFeeds) {
  TempDir t;
  std::string path = t.path() + "/build.log";
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  ASSERT_TRUE(f);
  game::Manifest m;
  base::TaskSet tasks;
  base::LaterQueue later;
  BuildRun run(m, tasks, later);
  run.writeOutput("50%\r100%\r\n\xFF\n", f);
  std::fclose(f);
  EXPECT_EQ(slurp(path), "50%\n100%\n\n\xFF\n");
}

// What a setup prints through a terminal: colours, titles, redraws, CR LF.
static const std::string kSetupOutput =
    "\x1b]0;setup\x07\x1b[?25l[1/3] Checking tools\r\n"
    "  \x1b[32mok\x1b[0m python\r\n"
    "\r[1/90] Building CXX object a.o\x1b[K\r[2/90] Building CXX object b.o\x1b[K\r\n"
    "\x1b[12;1H\x1b[2Kstatus\x1b[3Cdone\r\x1b[K\n"
    "[2/3] Vostrel: analysing \xe2\x80\x98vostmain.exe\xe2\x80\x99\r\n"
    "progress 50%\rprogress 100%\r\n"
    "Setup stopped: missing tools\r\n\x1b[?25h\x1b=\x1b>";

// Bytes whose escapes only form once a removal has brought their parts
// together, or whose character is cut by a sequence that goes.
const std::string kJoinedByRemoval[] = {
    "a\x1b\x1b[0C[5mb",          // ESC, then ESC [0C (nothing), then "[5m": a colour
    "\x1b[1\x1b[0C;1Hx",          // ESC [1 ... ;1H: a line start
    "x\r\x1b\x1b[0C[K\ny",       // CR, then an erase that goes: CR LF
    "\xe2\x80\x1b[K\x9c",          // a character cut by an erase
};

TEST(Output, AReadBoundaryNeverChangesTheLines) {
  Folded whole = fold({kSetupOutput}, true);
  ASSERT_EQ(whole.lines[2], "[2/90] Building CXX object b.o");
  ASSERT_EQ(whole.lines[4], "status   done");
  std::vector<std::string> inputs(std::begin(kJoinedByRemoval), std::end(kJoinedByRemoval));
  inputs.push_back(kSetupOutput);
  for (const std::string& in : inputs) {
    Folded one = fold({in}, true);
    for (size_t p = 0; p <= in.size(); p++) {
      Folded split = fold({in.substr(0, p), in.substr(p)}, true, true);
      ASSERT_EQ(split, one) << "split at " << p << " of input " << &in - inputs.data();
    }
  }
  EXPECT_EQ(fold({kJoinedByRemoval[0]}, true).lines, std::deque<std::string>{"ab"});
  EXPECT_EQ(fold({kJoinedByRemoval[3]}, true).lines, std::deque<std::string>{"\u201c"});
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; round++) {
    std::vector<std::string> chunks;
    for (size_t i = 0; i < kSetupOutput.size();) {
      size_t n = 1 + rng() % 12;
      chunks.push_back(kSetupOutput.substr(i, n));
      i += n;
    }
    ASSERT_EQ(fold(chunks, true, true), whole) << "round " << round;
  }
}

// ninja 1.11 in a pseudo terminal (TERM=xterm-256color, 250 columns),
// building a project of 31 C files with -j 2, recorded with
//   script -q -c "stty cols 250 rows 50; ninja -C b -j 2" /dev/null
// It rewrites one status line (CR, "[n/m] text", ESC [K) and ends it with
// a line feed only where a compiler printed something and at the end.
std::string ninjaStream() { return slurp(SOURCE_DIR "/tests/fixtures/ninja/terminal.out"); }

// What the terminal shows after each prefix of the stream: the counters of
// the last "[n/m] " and a character that began a row there.
std::vector<std::pair<int64_t, int64_t>> shownCounters(const std::string& raw) {
  std::vector<std::pair<int64_t, int64_t>> shown(raw.size() + 1);
  std::pair<int64_t, int64_t> now{0, 0};
  for (size_t i = 0, from = 0; i < raw.size(); i++) {
    if (raw[i] == '\r' || raw[i] == '\n') from = i + 1;
    // A row's "[n/m] x" is whole once its x is in.
    size_t close = raw.find("] ", from);
    if (raw[from] == '[' && close != std::string::npos && i == close + 2 && raw[i] != '\x1b') {
      size_t slash = raw.find('/', from);
      now = {std::stoll(raw.substr(from + 1, slash - from - 1)), std::stoll(raw.substr(slash + 1, close - slash - 1))};
    }
    shown[i + 1] = now;
  }
  return shown;
}

TEST(Output, NinjaInATerminalCountsAsItIsShown) {
  const std::string raw = ninjaStream();
  ASSERT_GT(raw.size(), 3000u);
  const auto shown = shownCounters(raw);
  ASSERT_EQ(shown.back(), std::make_pair(int64_t(32), int64_t(32)));
  const Folded whole = fold({raw}, true);
  EXPECT_EQ(whole.step, 32);
  EXPECT_EQ(whole.steps, 32);
  EXPECT_EQ(whole.stepText, "Linking C executable skarn");
  EXPECT_NE(std::find(whole.lines.begin(), whole.lines.end(),
                      "/tmp/skarn/src/f12.c:1:2: warning: #warning \"f12 is generated\" [-Wcpp]"),
            whole.lines.end());
  // Cut anywhere, each piece counts what the terminal shows by then, and
  // the end is the same.
  for (size_t p = 0; p <= raw.size(); p++) {
    Progress pr;
    term::Cleaner c;
    pipeline::fold(pr, c.feed(std::string_view(raw).substr(0, p)));
    ASSERT_EQ(std::make_pair(pr.step, pr.steps), shown[p]) << "cut at " << p;
    pipeline::fold(pr, c.feed(std::string_view(raw).substr(p)));
    pipeline::fold(pr, c.finish());
    ASSERT_EQ(pr.lines, whole.lines) << "cut at " << p;
    ASSERT_EQ(pr.stepText, whole.stepText) << "cut at " << p;
  }
  // In reads of every size, as a pseudo terminal hands them out.
  std::mt19937 rng(24);
  for (int round = 0; round < 200; round++) {
    Progress pr;
    term::Cleaner c;
    std::vector<int64_t> seen;
    for (size_t i = 0; i < raw.size();) {
      size_t n = 1 + rng() % 300;
      pipeline::fold(pr, c.feed(std::string_view(raw).substr(i, n)));
      i = std::min(raw.size(), i + n);
      ASSERT_EQ(std::make_pair(pr.step, pr.steps), shown[i]) << "round " << round << " at " << i;
    }
    pipeline::fold(pr, c.finish());
    ASSERT_EQ(pr.lines, whole.lines);
  }
}

TEST(Output, TheCleanerLetsALongTailThrough) {
  term::Cleaner c;
  std::string osc = "\x1b]0;" + std::string(term::Cleaner::kHoldLimit + 10, 't');
  EXPECT_EQ(c.feed("ab\x1b["), "ab");
  EXPECT_EQ(c.feed("3"), "");
  EXPECT_EQ(c.feed("Cx\r"), "   x");
  EXPECT_EQ(c.feed("\x1b[K"), "");
  EXPECT_EQ(c.feed("y"), "\ry");
  EXPECT_EQ(c.feed(osc), osc);  // no BEL in sight: not held for ever
  EXPECT_EQ(c.feed("z\r"), "z");
  EXPECT_EQ(c.finish(), "\r");
}

TEST(Output, WhichLinesHoldAnError) {
  struct Case {
    const char* line;
    bool error;
  } cases[] = {
      {"src/SDL.c:304:9: error: 'SDL_MainThreadID' undeclared", true},
      {"cc1: fatal error: x.c: No such file or directory", true},
      {"C:\\r\\main.cpp(12,5): error C2065: 'x': undeclared identifier", true},
      {"LINK : fatal error LNK1104: cannot open file 'x.lib'", true},
      {"FAILED: CMakeFiles/game.dir/main.c.o", true},
      {"CMake Error at CMakeLists.txt:3 (project):", true},
      {"make: *** [Makefile:2: all] Error 2", true},
      {"ModuleNotFoundError: No module named 'yaml'", true},
      {"Error", true},
      {"[12/683] Building C object src/ErrorReport.c.o", false},
      {"src/Error/handler.c: compiled", false},
      {"-- Looking for strerror_r - found", false},
      {"warning: unused variable 'x' [-Wunused-variable]", false},
      {"Errors: none", false},
      {"0 error(s), 2 warning(s)", false},
      {"the error LNK is gone", false},
      {"error", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holdsError(c.line), c.error) << c.line;
}

// The error lines by their numbers among all the output's lines, which stay
// the same as the oldest lines are dropped; once the first is dropped, the
// next one kept takes its place.
TEST(Output, TheFirstErrorLineIsFoundAndKeptAsLinesAreDropped) {
  Progress p;
  fold(p, "configure\nFAILED: a.o\nx.c:1:1: error: one\n");
  EXPECT_EQ(p.dropped, 0);
  EXPECT_EQ(firstError(p), 1);
  fold(p, "in the line being written: error: two");
  EXPECT_EQ(firstError(p), 1) << "the first stays the first";
  fold(p, "\n" + std::string(kMaxLines - 3, '\n'));
  EXPECT_EQ(p.lines.size(), kMaxLines);
  EXPECT_EQ(p.dropped, 2);
  ASSERT_EQ(firstError(p), 2) << "FAILED: went; the next error line is the first kept";
  EXPECT_EQ(p.lines[size_t(*firstError(p) - p.dropped)], "x.c:1:1: error: one");
  fold(p, std::string(3, '\n'));
  EXPECT_EQ(p.dropped, 5);
  EXPECT_FALSE(firstError(p)) << "every error line has gone";
  fold(p, "make: *** Error 1");
  EXPECT_FALSE(firstError(p)) << "an unfinished line is not looked at";
  fold(p, "\n");
  EXPECT_EQ(firstError(p), p.dropped + int64_t(p.lines.size()) - 2);

  // Read boundaries do not change what is found.
  const std::string out = "ok\nFAI" "LED: b.o\nmore\r\nb.c:2: error: x\n";
  for (size_t at = 0; at <= out.size(); at++) {
    Progress q;
    fold(q, out.substr(0, at));
    fold(q, out.substr(at));
    EXPECT_EQ(q.errorLines, (std::deque<int64_t>{1, 3})) << "split at " << at;
  }
}
