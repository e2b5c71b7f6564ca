// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>

#include "base/text.h"
#include "ui/kit.h"
#include "ui/screens.h"
#include "uitest.h"

namespace recomp::app {
namespace {

using namespace ui;
using namespace ui::layout;

constexpr Color band{0x0b, 0x0e, 0x14, 255};
constexpr Color logBox{0x0a, 0x0c, 0x11, 255};
const double scales[] = {1, 1.25, 2};


class Screens : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    pointAt(-100, -100);  // over nothing
  }
  void show(Screen s) { a->screen = s; }
  void expectHits(const std::vector<ui::layout::Box>& want) {
    ASSERT_EQ(a->kit.nextHits.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(a->kit.nextHits[i].r, want[i].area()) << "hit " << i;
  }
  // The log the failure screen offers: empty for none.
  void setLog(const std::string& path) { a->run.replaceProgress(a->run.progress(), path); }
  void expectHeader() {
    EXPECT_EQ(at(5, 300), bg);
    EXPECT_EQ(at(450, 3), band);
    EXPECT_EQ(at(890, 90), band);
    EXPECT_EQ(at(450, 92), a->kit.accent);
    EXPECT_EQ(at(2, 95), a->kit.accent);
    EXPECT_EQ(at(450, 96.5), bg);
    EXPECT_TRUE(shows(a->m.title, 36, 20, 28, bold, ink));
    EXPECT_TRUE(shows("Recompiled for your computer, from your own copy of the game", 36, 58, 15, regular, dim));
    EXPECT_TRUE(shows(kVersion, 864 - a->kit.width(kVersion, 13, mono), 26, 13, mono, dim));
  }
};

TEST_F(Screens, StartWithTheGameFound) {
  a->st.game = gameFolder();
  a->found = "Found on this computer";
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    show(Screen::kStart);
    draw(k);
    expectHeader();
    EXPECT_EQ(at(600, 125), panel);  // "YOUR GAME" card
    EXPECT_EQ(at(600, 248), bg);     // between the cards
    EXPECT_EQ(at(600, 262), panel);  // "WHERE TO BUILD IT" card
    EXPECT_EQ(at(62, 167), good);
    EXPECT_EQ(at(680, 166), edge);         // "Choose folder…"
    EXPECT_EQ(at(680, 292), edge);         // "Change…"
    EXPECT_EQ(at(640, 484), a->kit.accent);    // "Build my recomp", enabled
    EXPECT_EQ(at(862, 505), a->kit.accent);
    EXPECT_EQ(at(866, 505), bg);
    EXPECT_TRUE(shows("Found on this computer", 76, 156, 17, bold, ink));
    EXPECT_TRUE(shows(a->kit.fit(a->st.game, 13, mono, 600), 56, 190, 13, mono, dim));
    EXPECT_TRUE(shows(a->kit.fit(a->repoDir(), 13, mono, 600), 56, 296, 13, mono, ink));
    EXPECT_TRUE(shows("Nothing from the game is downloaded or shared.", 36, 506, 13, regular, dim));
    const auto note = a->kit.wrap(game::perOS(a->m.note), 15, regular, 828);
    ASSERT_GE(note.size(), 2u);
    EXPECT_TRUE(shows(note[1], 36, 398, 15, regular, dim));
    expectHits({start::kChooseGame, start::kChangeRoot, start::kBuild});
    EXPECT_FALSE(a->kit.hover);
  }
}

TEST_F(Screens, StartWithoutTheGame) {
  for (std::string game : {std::string(), tmp.sub("empty")}) {
    a->st.game = game;
    for (double k : scales) {
      SCOPED_TRACE(testing::Message() << "k " << k << " game \"" << game << "\"");
      show(Screen::kStart);
      pointAt(700, 500);  // over the disabled build button
      draw(k);
      EXPECT_EQ(at(62, 167), warn);
      EXPECT_EQ(at(640, 484), panel);
      EXPECT_TRUE(shows("Dravenhold was not found yet", 76, 156, 17, bold, ink));
      EXPECT_TRUE(shows("Choose the folder it is installed in: the one with System/Dravenhold.exe.", 56, 190, 14,
                        regular, dim));
      expectHits({start::kChooseGame, start::kChangeRoot});
      EXPECT_FALSE(a->kit.hover);
    }
  }
}

TEST_F(Screens, HoverLightensAnEnabledButton) {
  a->st.game = gameFolder();
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    pointAt(700, 500);
    draw(k);
    EXPECT_TRUE(a->kit.hover);
    EXPECT_EQ(at(640, 484), lighten(a->kit.accent, 24));
    EXPECT_EQ(at(680, 166), edge);
    pointAt(680, 170);
    draw(k);
    EXPECT_TRUE(a->kit.hover);
    EXPECT_EQ(at(680, 166), lighten(edge, 24));
    EXPECT_EQ(at(640, 484), a->kit.accent);
  }
}

TEST_F(Screens, ReleaseButtonComesFirst) {
  a->release.set({"v0.2.0", "https://example.invalid/releases/v0.2.0"});
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(k);
    const double lw = a->kit.width("v0.2.0 is out: download", 15, regular);
    ASSERT_EQ(a->kit.nextHits.size(), 3u);  // the release button, then the screen's (no game: two)
    const IRect r = a->kit.nextHits[0].r;
    EXPECT_EQ(r.minX, int64_t(864 - (lw + 32)));
    EXPECT_EQ(r.minY, 50);
    EXPECT_EQ(r.maxX, 864);
    EXPECT_EQ(r.maxY, 80);
    EXPECT_EQ(at(864 - lw - 28, 53), edge);
    EXPECT_EQ(at(860, 76), edge);
    EXPECT_TRUE(shows("v0.2.0 is out: download", 864 - (lw + 32) + 16, 50 + (30 - 1.25 * 15) / 2, 15, regular, ink));
  }
}

TEST_F(Screens, MessageLine) {
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    a->msg.clear();
    draw(k);
    for (int y = 546; y < 575; y++)
      for (int x = 30; x < 870; x += 3) ASSERT_EQ(at(x, y), bg) << x << "," << y;
    a->msg = "The shortcuts are on your desktop.";
    draw(k);
    EXPECT_TRUE(shows(a->msg, 36, 548, 14, regular, warn));
    a->msg = std::string(300, 'w');
    draw(k);
    const std::string shown = a->kit.fit(a->msg, 14, regular, 828);
    EXPECT_NE(shown, a->msg);
    EXPECT_LE(a->kit.width(shown, 14, regular), 828);
    EXPECT_TRUE(shows(shown, 36, 548, 14, regular, warn));
  }
}

TEST_F(Screens, Work) {
  a->screen = Screen::kWork;
  showProgress(*a, [](pipeline::Progress& p) {
    p.step = 4;
    p.steps = 11;
    p.stepText = "Vostrel: finding every function";
    p.lines.clear();
    for (int i = 0; i < 20; i++) p.lines.push_back("line " + std::to_string(i));
  });
  const Color sweep = lighten(a->kit.accent, 50);
  const double fill = 3.0 / 11 * 828;  // 225.8
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    a->details = false;
    a->frame = 90;  // the highlight at the left end
    draw(k);  // sizes the image first: the frame below shows the time as it starts
    // Just past 12m34s, so a frame slower than usual (a sanitizer build) still shows it.
    showProgress(*a, [](pipeline::Progress& p) { p.start = pipeline::Clock::now() - std::chrono::milliseconds(754001); });
    draw(k);
    expectHeader();
    EXPECT_TRUE(shows("Building your recomp", 36, 120, 24, bold, ink));
    EXPECT_TRUE(shows("Step 4 of 11:  Vostrel: finding every function", 36, 162, 16, regular, ink));
    EXPECT_TRUE(shows("12m34s so far. The first build is long; you can leave it running.", 36, 222, 14, regular, dim));
    EXPECT_EQ(at(66, 203), sweep);
    EXPECT_EQ(at(200, 203), a->kit.accent);
    EXPECT_EQ(at(36 + fill - 4, 203), a->kit.accent);
    EXPECT_EQ(at(36 + fill + 4, 203), panel);
    EXPECT_EQ(at(850, 203), panel);
    EXPECT_EQ(at(450, 194), bg);
    EXPECT_EQ(at(800, 300), bg);  // no output box
    expectHits({work::kDetails, work::kCancel});
    EXPECT_TRUE(shows("Show details", 36 + (160 - a->kit.width("Show details", 15, regular)) / 2, 518 + 10.625, 15,
                      regular, ink));

    a->frame = 45;  // halfway: the highlight starts at the middle of the fill
    a->details = true;
    draw(k);
    EXPECT_EQ(at(66, 203), a->kit.accent);
    EXPECT_EQ(at(36 + fill / 2 + 30, 203), sweep);
    EXPECT_EQ(at(800, 300), logBox);
    EXPECT_EQ(at(40, 502), logBox);
    EXPECT_EQ(at(800, 510), bg);
    // The last 14 of the 20 lines, oldest first.
    EXPECT_TRUE(shows("line 6", 52, 268, 12, mono, dim));
    EXPECT_TRUE(shows("line 19", 52, 268 + 16.5 * 13, 12, mono, dim));
    EXPECT_TRUE(shows("Hide details", 36 + (160 - a->kit.width("Hide details", 15, regular)) / 2, 518 + 10.625, 15,
                      regular, ink));
  }
}

TEST_F(Screens, WorkBeforeTheFirstStep) {
  a->screen = Screen::kWork;
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    // The clock starts afresh for each frame, once the image has its size: a
    // slow frame (a sanitizer build) must still show 0s.
    a->frame = 0;
    draw(k);
    showProgress(*a, [](pipeline::Progress& p) {
      p.stepText = "Getting the recomp's source";
      p.start = pipeline::Clock::now();
    });
    draw(k);
    // Fill 16.56 wide, the highlight exactly as wide on top of it.
    EXPECT_EQ(at(44, 203), lighten(a->kit.accent, 50));
    EXPECT_EQ(at(60, 203), panel);
    EXPECT_TRUE(shows("Getting the recomp's source", 36, 162, 16, regular, ink));
    EXPECT_TRUE(shows("0s so far. The first build is long; you can leave it running.", 36, 222, 14, regular, dim));
  }
}

TEST_F(Screens, Done) {
  const std::string dir = a->repoDir();
  a->launchers = {dir + "/Dravenhold (recomp).sh", dir + "/Dravenhold Classic (recomp).sh"};
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    show(Screen::kDone);
    draw(k);
    expectHeader();
    EXPECT_TRUE(shows("Ready to play", 36, 120, 24, bold, ink));
    EXPECT_TRUE(shows(a->kit.fit("Built in " + dir, 14, regular, 828), 36, 156, 14, regular, dim));
    EXPECT_EQ(at(40, 200), a->kit.accent);
    EXPECT_EQ(at(452, 250), a->kit.accent);
    EXPECT_EQ(at(200, 261), bg);  // the gap between the play buttons
    EXPECT_EQ(at(40, 272), a->kit.accent);
    EXPECT_EQ(at(620, 200), edge);
    EXPECT_EQ(at(620, 260), edge);
    EXPECT_EQ(at(620, 298), bg);
    EXPECT_EQ(at(620, 340), edge);
    EXPECT_TRUE(shows("Play Dravenhold", 36 + (420 - a->kit.width("Play Dravenhold", 18, bold)) / 2, 196 + 17.75, 18,
                      bold, Color{255, 255, 255, 255}));
    EXPECT_TRUE(shows("In the game: F11 is fullscreen, F12 changes the scaling.", 36, 506, 14, regular, dim));
    expectHits({done::play(0), done::play(1), done::kShortcuts, done::kOpenFolder, done::kRebuild});
  }
}

TEST_F(Screens, RebuildLabelOnTheDoneScreen) {
  show(Screen::kDone);
  struct Case {
    std::string built, label;
  } cases[] = {{"", "Rebuild"}, {kCommit, "Rebuild"}, {"0123456789abcdef0123456789abcdef01234567", "Update to this version"}};
  for (const Case& c : cases) {
    a->st.built = c.built;
    EXPECT_EQ(rebuildLabel(c.built, kCommit), c.label);
    draw(1);
    EXPECT_TRUE(shows(c.label, 614 + (250 - a->kit.width(c.label, 15, regular)) / 2, 304 + 11.625, 15, regular, ink));
  }
}

TEST_F(Screens, Fail) {
  struct Case {
    std::string reason;
    double top;
  } cases[] = {{"", 220}, {"Missing tools", 220}, {"a\nb\nc", 240}, {"a\nb\nc\nd\ne\nf", 312}};
  for (const Case& c : cases) {
    a->screen = Screen::kFail;
    showProgress(*a, [&](pipeline::Progress& p) {
      p.reason = c.reason;
      p.lines.clear();
      for (int i = 0; i < 20; i++) p.lines.push_back("out " + std::to_string(i));
    });
    for (double k : scales) {
      SCOPED_TRACE(testing::Message() << "k " << k << " reason \"" << c.reason << "\"");
      setLog("");
      draw(k);
      expectHeader();
      EXPECT_TRUE(shows("The build stopped", 36, 120, 24, bold, bad));
      EXPECT_EQ(at(450, c.top - 1), bg);
      EXPECT_EQ(at(450, c.top + 1), logBox);
      EXPECT_EQ(at(850, 502), logBox);
      EXPECT_EQ(at(450, 507), bg);
      EXPECT_EQ(at(40, 522), edge);                // Back
      EXPECT_EQ(at(212, 522), panel);              // Open the log, disabled
      EXPECT_EQ(at(668, 522), a->kit.accent);          // Try again
      expectHits({fail::kBack, fail::kTryAgain});
      // The tail: the last 12 lines that fit above y 490.
      const size_t shown = std::min<size_t>(12, size_t((490 - (c.top + 12)) / 16.5) + 1);
      EXPECT_TRUE(shows("out " + std::to_string(8), 52, c.top + 12, 12, mono, dim));
      EXPECT_TRUE(shows("out " + std::to_string(8 + shown - 1), 52, c.top + 12 + 16.5 * double(shown - 1), 12, mono,
                        dim));
      for (int y = 507; y < 518; y++)  // nothing spills below the box
        for (int x = 40; x < 860; x += 2) ASSERT_EQ(at(x, y), bg) << x << "," << y;

      setLog("/nowhere/build.log");
      draw(k);
      EXPECT_EQ(at(212, 522), edge);
      expectHits({fail::kBack, fail::kOpenLog, fail::kTryAgain});
    }
  }
}

TEST_F(Screens, FailWithAReasonOfFourteenLines) {
  std::string reason = "1";
  for (int i = 2; i <= 14; i++) reason += "\n" + std::to_string(i);
  a->screen = Screen::kFail;
  showProgress(*a, [&](pipeline::Progress& p) {
    p.reason = reason;
    p.lines = {"output", ""};
  });
  draw(2);
  EXPECT_EQ(at(450, 503), bg);
  EXPECT_EQ(at(450, 505), logBox);  // 2 px high
  for (int y = 507; y < 518; y++)
    for (int x = 40; x < 860; x += 2) ASSERT_EQ(at(x, y), bg) << x << "," << y;
  // Fifteen lines would put the box's top below its bottom: nothing is drawn for it.
  showProgress(*a, [&](pipeline::Progress& p) { p.reason = reason + "\n15"; });
  draw(1);
  EXPECT_EQ(at(450, 505), bg);
}

TEST(ScreenValues, PlayLabel) {
  struct Case {
    std::string p, want;
  } cases[] = {
      {"/r/Dravenhold (recomp).cmd", "Play Dravenhold"},
      {"/r/Dravenhold(recomp).cmd", "Play Dravenhold"},
      {"/r/Dravenhold (Recomp).cmd", "Play Dravenhold (Recomp)"},
      {"/r/Dravenhold.Gold (recomp).cmd", "Play Dravenhold.Gold"},
      {"/r/(recomp).cmd", "Play "},
      {"/r.d/Dravenhold  (recomp)", "Play Dravenhold"},
      {"Vostrel (recomp).sh", "Play Vostrel"},
  };
  for (const Case& c : cases) EXPECT_EQ(playLabel(c.p), c.want) << c.p;
}

TEST(ScreenValues, StepLabelAndProgress) {
  EXPECT_EQ(stepLabel(0, 0, "Getting the recomp's source"), "Getting the recomp's source");
  EXPECT_EQ(stepLabel(4, 11, "Vostrel"), "Step 4 of 11:  Vostrel");
  EXPECT_EQ(stepLabel(3, -1, "x"), "x");
  struct Case {
    int64_t step, steps;
    double want;
  } cases[] = {{0, 0, 0.02}, {5, 0, 0.02}, {1, 11, 0.02}, {4, 11, 3.0 / 11}, {11, 11, 10.0 / 11},
               {0, 5, 0.02}, {12, 10, 1.1}, {3, -2, 0.02}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(progress(c.step, c.steps), c.want) << c.step << "/" << c.steps;
  EXPECT_NEAR(progress(4, 11) * 828, 225.8, 0.05);
  EXPECT_NEAR(progress(12, 10) * 828, 910.8, 1e-9);
}

TEST(ScreenValues, BoxTop) {
  const std::pair<size_t, double> cases[] = {{1, 220}, {2, 220}, {3, 240}, {6, 312}, {14, 504}};
  for (auto [n, top] : cases) EXPECT_EQ(boxTop(n), top) << n << " lines";
}

TEST(ScreenValues, Tail) {
  using L = std::deque<std::string>;
  struct Case {
    L lines;
    std::vector<std::string> want;
  } cases[] = {
      {{""}, {}},
      {{"a", "", "  ", "\t", "b", ""}, {"a", "b"}},
      {{"  indented   ", "tab\t  "}, {"  indented", "tab\t"}},
      {{"\u00a0"}, {}},  // white space of any kind makes a line blank
  };
  for (const Case& c : cases) EXPECT_EQ(tailLines(c.lines, 12), c.want);
  L twenty;
  for (int i = 0; i < 20; i++) twenty.push_back(std::to_string(i));
  twenty.push_back("");
  twenty.push_back("   ");
  const auto t = tailLines(twenty, 12);
  ASSERT_EQ(t.size(), 12u);
  EXPECT_EQ(t.front(), "8");
  EXPECT_EQ(t.back(), "19");
}

}  // namespace
}  // namespace recomp::app
