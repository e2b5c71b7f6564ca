// SPDX-License-Identifier: MIT
#include "pipeline/output.h"

#include <gtest/gtest.h>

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
};

// Folds chunks into lines as the build's read loop does: raw, each chunk
// cleaned alone, or through a Cleaner that holds back across reads.
Folded fold(const std::vector<std::string>& chunks, bool clean = false, bool streaming = false) {
  Progress p;
  p.stepText = kFirstStepText;
  term::Cleaner cleaner;
  for (const std::string& c : chunks) pipeline::fold(p, streaming ? cleaner.feed(c) : clean ? term::clean(c) : c);
  if (streaming) pipeline::fold(p, cleaner.finish());
  return {p.lines, p.step, p.steps, p.stepText};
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
  // Without its line feed a progress line changes nothing; a CR then loses it.
  f = fold({"[3/7] Linking", "\r", "\n"});
  EXPECT_EQ(f.steps, 0);
  EXPECT_EQ(f.stepText, "Getting the recomp's source");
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
      ASSERT_EQ(split.lines, one.lines) << "split at " << p << " of input " << &in - inputs.data();
      ASSERT_EQ(split.stepText, one.stepText) << "split at " << p;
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
    ASSERT_EQ(fold(chunks, true, true).lines, whole.lines) << "round " << round;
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
