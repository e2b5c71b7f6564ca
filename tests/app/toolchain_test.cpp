// SPDX-License-Identifier: MIT
// Real builds through App: a generated C project of a few dozen files,
// built by the real cmake and ninja in the pseudo terminal as a terminal
// (TERM=xterm-256color) would have them, so ninja rewrites one status line
// in place. What the work screen shows is sampled while ninja runs; a
// compile error and "Try again" go through the failure screen. Skipped
// where cmake, ninja or a C compiler is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "game/buildinfo.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"
#include "term/term.h"
#include "ui/raster.h"

namespace recomp::app {
namespace {

using namespace base;
using game::kCommit;
using ui::Screen;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp", "accent": "#336699",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "sources": [],
  "setup": {"linux": ["sh", "setup.sh", "{game}"], "default": ["false"]},
  "play": "Skarncliff*(recomp).*"
})";

constexpr int kFiles = 40;
// Compiles: the numbered files, main.c and uses_gen.c; then the link.
constexpr int64_t kEdges = kFiles + 3;

// Writes gen/gen.h, broken while the game folder holds a file "broken"
// (as a header a setup generates might be), and only when it changes.
const std::string kGenerate =
    "mkdir -p gen\n"
    "if [ -e \"$1/broken\" ]; then g='int gen(void) { return missing_symbol; }'\n"
    "else g='static inline int gen(void) { return 1; }'; fi\n"
    "printf '%s\\n' \"$g\" > gen/gen.h.new\n"
    "if cmp -s gen/gen.h.new gen/gen.h; then rm gen/gen.h.new; else mv gen/gen.h.new gen/gen.h; fi\n";
// ninja alone, keeping on after a failure (-k 0).
const std::string kNinjaAlone = "set -e\n" + kGenerate +
                                "cmake -S . -B build -G Ninja\n"
                                "cmake --build build -j 2 -- -k 0\n"
                                "printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n";
// ninja inside the second of the setup's own three steps.
const std::string kSetupSteps = "set -e\n" + kGenerate +
                                "echo '[1/3] Configuring'\n"
                                "cmake -S . -B build -G Ninja\n"
                                "echo '[2/3] Building the game'\n"
                                "cmake --build build -j 2 -- -k 0\n"
                                "echo '[3/3] Making the launcher'\n"
                                "printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n";

// The project: each compile waits a little (a launcher of its own), so
// that ninja's count takes long enough to be seen moving.
fake::Reply projectArchive(const std::string& setup) {
  const std::string top = "skarn-recomp-" + kCommit + "/";
  std::vector<fake::Item> items{
      fake::folder(top),
      fake::file(top + "setup.sh", setup),
      fake::file(top + "slow-cc.sh", "sleep 0.04\nexec \"$@\"\n"),
      fake::file(top + "CMakeLists.txt",
                 "cmake_minimum_required(VERSION 3.20)\n"
                 "project(skarn C)\n"
                 "set(CMAKE_C_COMPILER_LAUNCHER sh ${CMAKE_SOURCE_DIR}/slow-cc.sh)\n"
                 "file(GLOB sources CONFIGURE_DEPENDS src/*.c)\n"
                 "add_executable(skarn ${sources})\n"
                 "target_include_directories(skarn PRIVATE gen)\n"),
      fake::file(top + "src/main.c", "int main(void) { return 0; }\n"),
      fake::file(top + "src/uses_gen.c", "#include \"gen.h\"\nint uses_gen(void) { return gen(); }\n"),
  };
  for (int i = 1; i <= kFiles; i++)
    items.push_back(fake::file(top + strf("src/f%d.c", i), strf("int f%d(int x) { return x * %d; }\n", i, i)));
  return {200, fake::buildZip(items)};
}

// The objects a build's log says ninja compiled (each status line is a
// line there, CR being LF in the log).
std::set<std::string> compiled(const std::string& log) {
  std::set<std::string> objects;
  for (const std::string& line : splitString(log, "\n")) {
    const size_t at = line.find("] Building C object ");
    if (line.rfind("[", 0) == 0 && at != std::string::npos) objects.insert(line.substr(at + 20));
  }
  return objects;
}

// What the work screen showed at one tick.
struct Sample {
  double seconds;
  ui::View view;
};

class Toolchain : public ::testing::Test {
 protected:
  TempDir t;
  fake::CodeHost host;
  FreshUser user{t, {{"TARNWICK_ARCHIVE_URL", host.url()}, {"TERM", "xterm-256color"}}};
  std::unique_ptr<App> a;
  std::string game = t.sub("the game");
  ui::Image img;

  void SetUp() override {
    for (const char* tool : {"cmake", "ninja", "cc"}) {
      std::string full;
      if (term::lookPath(tool, full)) GTEST_SKIP() << tool << " is not installed (Debian: cmake, ninja-build, gcc)";
    }
    t.file("the game/game.bin", "x");
    ASSERT_OK(newAppFrom(kManifest, a));
    a->flow().folderChosen(Folder::kGame, game);
  }
  void serve(const std::string& setup) {
    host.on("/test/skarn-recomp/archive/" + kCommit + ".zip", projectArchive(setup));
  }
  // Starts a build and ticks as the window's loop does until its outcome
  // is in, keeping what each tick's work screen showed (and handing it to
  // onWork, when given).
  std::vector<Sample> build(const std::function<void(const ui::View&)>& onWork = {}) {
    std::vector<Sample> samples;
    a->flow().build();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 24000 && a->buildRun().running(); i++) {
      EXPECT_TRUE(a->update());
      if (a->flow().screen() == Screen::kWork) {
        samples.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), a->view()});
        if (onWork) onWork(samples.back().view);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(a->buildRun().running()) << "the build did not end";
    return samples;
  }
  // Draws the next frame and gives what a screen reader is told of it.
  const ui::Description& drawn() {
    auto [w, h] = a->layout(ui::kLogicalWidth, ui::kLogicalHeight);
    if (img.w != w || img.h != h) img.resize(w, h);
    a->forgetFrame();
    a->draw(img);
    return a->description();
  }
  const ui::Element* element(ui::Role role) {
    for (const ui::Element& e : a->description().elements)
      if (e.role == role) return &e;
    return nullptr;
  }
  std::string log() { return slurp(a->buildRun().logPath()); }
};

TEST_F(Toolchain, TheCounterFollowsNinjaAsItBuilds) {
  serve(kNinjaAlone);
  const std::vector<Sample> samples = build();
  ASSERT_EQ(a->flow().screen(), Screen::kDone) << a->buildRun().progress().reason << "\n" << log();
  // Before ninja counts: the download, then the setup running.
  ASSERT_FALSE(samples.empty());
  bool running = false;
  std::set<int64_t> counts;
  int64_t last = 0;
  double first = 0, end = 0;
  for (const Sample& s : samples) {
    const ui::View& v = s.view;
    if (v.steps == 0 && v.stepText == "Running the setup") running = true;
    if (v.steps != kEdges) continue;
    EXPECT_GE(v.step, last) << "the count went back at " << s.seconds << " s";
    EXPECT_EQ(v.toolSteps, 0) << "ninja alone is one level";
    last = v.step;
    if (v.step > 0 && v.step < kEdges) {
      if (counts.empty()) first = s.seconds;
      end = s.seconds;
      counts.insert(v.step);
      EXPECT_TRUE(startsWith(v.stepText, "Building C object ") || v.stepText == "Linking C executable skarn")
          << v.stepText;
    }
  }
  EXPECT_TRUE(running) << "\"Running the setup\" between the download and ninja's first line";
  // Seen moving while it ran, not only at its end.
  EXPECT_GE(counts.size(), 5u) << "ninja's count seen at " << counts.size() << " values";
  std::printf("ninja's count seen at %zu of its %lld values between %.2f s and %.2f s, over %zu ticks\n",
              counts.size(), (long long)kEdges - 1, first, end, samples.size());
  EXPECT_EQ(compiled(log()).size(), size_t(kEdges - 1)) << log();
}

TEST_F(Toolchain, ASetupsOwnStepsHoldNinjasCount) {
  serve(kSetupSteps);
  bool described = false;
  const std::vector<Sample> samples = build([&](const ui::View& v) {
    if (described || v.toolSteps != kEdges || v.toolStep <= 0) return;
    // The frame, and what a screen reader is told of it: both levels. It
    // may be a tick later than v, so the count is read from its own bar.
    described = true;
    drawn();
    const ui::Element* bar = element(ui::Role::kProgressBar);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(startsWith(bar->value, "Step 2 of 3, ")) << bar->value;
    const std::string count = bar->value.substr(13);  // "k of 43"
    EXPECT_TRUE(endsWith(count, strf(" of %lld", (long long)kEdges))) << count;
    bool stepText = false, countText = false;
    for (const ui::Element& e : a->description().elements) {
      stepText = stepText || e.name == "Step 2 of 3:  Building the game";
      countText = countText || startsWith(e.name, count + ": Building C object ");
    }
    EXPECT_TRUE(stepText);
    EXPECT_TRUE(countText) << count;
    EXPECT_GE(bar->level, 1.0 / 3);
  });
  ASSERT_EQ(a->flow().screen(), Screen::kDone) << a->buildRun().progress().reason << "\n" << log();
  EXPECT_TRUE(described);
  std::set<int64_t> counts;
  double share = 0;
  for (const Sample& s : samples) {
    const ui::View& v = s.view;
    if (v.steps != 3) continue;
    const double now = ui::progress(v.step, v.steps, v.stepDone);
    EXPECT_GE(now, share) << "the bar went back at " << s.seconds << " s";
    share = now;
    if (v.toolSteps == kEdges) {
      EXPECT_EQ(v.step, 2);
      EXPECT_EQ(v.stepText, "Building the game");
      EXPECT_GE(now, 1.0 / 3);
      EXPECT_LE(now, 2.0 / 3);
      if (v.toolStep > 0 && v.toolStep < kEdges) counts.insert(v.toolStep);
    }
    if (v.step == 3) {
      EXPECT_EQ(v.toolSteps, 0) << "the next step ends ninja's count";
    }
  }
  EXPECT_GE(counts.size(), 5u) << "ninja's count under the step seen at " << counts.size() << " values";
  std::printf("ninja's count seen under Step 2 of 3 at %zu of its %lld values\n", counts.size(), (long long)kEdges - 1);
}

TEST_F(Toolchain, TryAgainCompilesOnlyWhatFailed) {
  serve(kNinjaAlone);
  t.file("the game/broken");
  build();
  ASSERT_EQ(a->flow().screen(), Screen::kFail) << log();
  const std::string first = log();
  EXPECT_EQ(compiled(first).size(), size_t(kEdges - 1)) << "-k 0: every file was tried";
  // The compiler's error line, whole, in the log and in what the failure
  // screen tells a screen reader.
  std::string error;
  for (const std::string& line : splitString(first, "\n"))
    if (line.find(": error: ") != std::string::npos && line.find("missing_symbol") != std::string::npos) error = line;
  ASSERT_NE(error, "") << first;
  EXPECT_NE(error.find("/gen/gen.h:1:"), std::string::npos) << error;
  drawn();
  const ui::Element* box = element(ui::Role::kOutput);
  ASSERT_TRUE(box);
  EXPECT_NE(("\n" + box->value + "\n").find("\n" + error + "\n"), std::string::npos) << box->value;
  const std::vector<std::string>& shown = a->view().output.lines;
  EXPECT_NE(std::find(shown.begin(), shown.end(), error), shown.end());

  // Try again, the header mended: the files already built stay built.
  ASSERT_OK(removeFile(game + "/broken"));
  build();
  ASSERT_EQ(a->flow().screen(), Screen::kDone) << a->buildRun().progress().reason << "\n" << log();
  const std::set<std::string> again = compiled(log());
  std::printf("compiled: %zu files in the first build, %zu when tried again\n", compiled(first).size(),
              again.size());
  EXPECT_EQ(again, (std::set<std::string>{"CMakeFiles/skarn.dir/src/uses_gen.c.o"})) << log();
}

}  // namespace
}  // namespace recomp::app
