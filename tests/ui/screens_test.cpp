// SPDX-License-Identifier: MIT
// The four screens drawn from a View: for each scene and scale, the click
// areas against the named layout boxes, what each button does through a
// recording Actions, and which buttons are enabled; then the pixels a few
// scenes depend on.
#include "ui/screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/files.h"
#include "screenstest.h"
#include "ui/png.h"

namespace recomp::ui {
namespace {

// Each scene at each scale: the click areas are the layout's boxes in
// drawing order, each runs its action, enabled buttons are filled as such
// and disabled ones take no click. (The output box's scrolling area is
// left aside: tests/ui/outbox_test.cpp and fail_test.cpp.)
TEST_F(Screens, ButtonsOfEveryScene) {
  // The expected buttons are matched by position with the areas that have an action, so their
  // order here must be the drawing order. The off boxes are checked by colour alone; one that took
  // a click after all would show up as a wrong number of buttons.
  struct Scene {
    const char* name;
    View v;
    std::vector<Button> buttons;
    std::vector<Off> off;
  };
  // Kept in a variable because the expected play calls below are built from the launchers of the
  // very view that is drawn.
  const View d = done();
  const Scene scenes[] = {
      {"start, the game found",
       start(true),
       {{start::kChooseGame, "chooseGame"}, {start::kChangeRoot, "chooseRoot"}, {start::kBuild, "build", true}},
       {}},
      {"start, the game not found",
       start(false),
       {{start::kChooseGame, "chooseGame"}, {start::kChangeRoot, "chooseRoot"}},
       {{start::kBuild}}},
      {"start while the last build ends",
       with(start(true), [](View& v) { v.building = true; }),
       {{start::kChooseGame, "chooseGame"}, {start::kChangeRoot, "chooseRoot"}},
       {{start::kBuild}}},
      {"work", work(false), {{work::kDetails, "toggleDetails"}, {work::kCancel, "cancel"}}, {}},
      {"work with details", work(true), {{work::kDetails, "toggleDetails"}, {work::kCancel, "cancel"}}, {}},
      {"done",
       d,
       {{done::play(0), "play " + d.launchers[0], true},
        {done::play(1), "play " + d.launchers[1], true},
        {done::kShortcuts, "makeShortcuts"},
        {done::kOpenFolder, "openBuildFolder"},
        {done::kRebuild, "showStart"},
        {done::kRemove, "askRemove"}},
       {}},
      {"failure without a log",
       fail(false),
       {{fail::kBack, "showStart"}, {fail::kRemove, "askRemove"}, {fail::kTryAgain, "build", true}},
       {{fail::kOpenLog}, {fail::kFirstError}}},
      {"failure with a log",
       fail(true),
       {{fail::kBack, "showStart"},
        {fail::kOpenLog, "openLog"},
        {fail::kRemove, "askRemove"},
        {fail::kTryAgain, "build", true}},
       {{fail::kFirstError}}},
      {"failure with an error line",
       with(fail(true), [](View& v) { v.output.firstError = 3; }),
       {{fail::kBack, "showStart"},
        {fail::kOpenLog, "openLog"},
        {fail::kFirstError, "scrollOutput end"},  // every line is in the box
        {fail::kRemove, "askRemove"},
        {fail::kTryAgain, "build", true}},
       {}},
      {"failure while the last build ends",
       with(fail(true), [](View& v) { v.building = true; }),
       {{fail::kBack, "showStart"}, {fail::kOpenLog, "openLog"}},
       {{fail::kFirstError}, {fail::kRemove}, {fail::kTryAgain}}},
  };
  for (const Scene& s : scenes) {
    for (double k : scales) {
      SCOPED_TRACE(testing::Message() << s.name << ", k " << k);
      draw(s.v, k);
      std::vector<Hit> buttons;
      std::copy_if(a->nextHits.begin(), a->nextHits.end(), std::back_inserter(buttons),
                   [](const Hit& h) { return bool(h.fn); });
      // Has to stop the test on a mismatch: the loop below indexes both lists with the same i and
      // would run past the shorter one.
      ASSERT_EQ(buttons.size(), s.buttons.size());
      for (size_t i = 0; i < s.buttons.size(); i++) {
        const Button& b = s.buttons[i];
        EXPECT_EQ(buttons[i].r, b.box.area()) << "button " << i;
        // Emptied before each click, so the comparison below also fails for a button that runs a
        // second action.
        acts.calls.clear();
        buttons[i].fn();
        EXPECT_EQ(acts.calls, std::vector<std::string>{b.call});
        EXPECT_EQ(centre(b.box), b.primary ? a->accent : edge) << b.call;
      }
      for (const Off& o : s.off) EXPECT_EQ(centre(o.box), panel) << "disabled at " << o.box.x << "," << o.box.y;
      // Hovering lightens a button's fill, so a pointer resting on one would also upset the exact
      // colours compared above.
      EXPECT_FALSE(a->hover);
    }
  }
}

TEST_F(Screens, TheReleaseButtonComesFirst) {
  const View v = with(start(false), [](View& v) { v.newTag = "v0.2.0"; });
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(v, k);
    // The button is sized from its label, so the expected box is worked out from the measured
    // width rather than from a fixed number.
    const double lw = a->width("v0.2.0 is out: download", 15, regular);
    ASSERT_EQ(a->nextHits.size(), 3u);  // the release button, then the screen's (no game: two)
    const IRect r = a->nextHits[0].r;
    // The label has 16 of padding on either side and the button ends at 864. The area's left edge
    // drops the fraction: a label 150.4 wide would start the button at 681.6, and the area at 681.
    EXPECT_EQ(r.minX, int64_t(864 - (lw + 32)));
    EXPECT_EQ(r.minY, 50);
    EXPECT_EQ(r.maxX, 864);
    EXPECT_EQ(r.maxY, 80);
    // Both probes lie about 4 inside opposite corners, clear of the label, which starts 16 in.
    EXPECT_EQ(at(864 - lw - 28, 53), edge);
    EXPECT_EQ(at(860, 76), edge);
    // The text's line box is 1.25 times its size, here 18.75, and is centred in the button's
    // height of 30: it starts at 50 + 5.625.
    EXPECT_TRUE(shows("v0.2.0 is out: download", 864 - (lw + 32) + 16, 50 + (30 - 1.25 * 15) / 2, 15, regular, ink));
    acts.calls.clear();
    a->nextHits[0].fn();
    EXPECT_EQ(acts.calls, std::vector<std::string>{"openRelease"});
  }
}

// What a screen reader is told of the start screen: the title, "Your
// game", whether it was found and where, "Where to build it" and the
// folder, the note, "Build my recomp"; the paths and the note whole, the
// headings as written, not in the capitals drawn.
TEST_F(Screens, TheStartScreenReadsInOrder) {
  View v = with(start(true), [](View& v) {
    // A path far too long for its line on the card, which shows that the description carries the
    // full text and not the shortened one that is drawn.
    v.gameFolder = "/home/me/Games/" + std::string(120, 'D') + "/Dravenhold";
    v.newTag = "v0.2.0";
  });
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(v, k);
    EXPECT_EQ(describedLines(a->description),
              (std::vector<std::string>{
                  "text Dravenhold",
                  "text Recompiled for your computer, from your own copy of the game",
                  "text v0.1.0",
                  "button v0.2.0 is out: download [focusable]",
                  "group Your game",
                  "  text Found on this computer",
                  "  text " + v.gameFolder,
                  "  button Choose folder\u2026 [focusable]",
                  "group Where to build it",
                  "  text " + kRepo,
                  "  text The build stays here; your game folder is not changed.",
                  "  button Change\u2026 [focusable]",
                  "text " + v.note,
                  "text Nothing from the game is downloaded or shared.",
                  "button Build my recomp [focusable]",
              }));
    // The page number is the screen's own value; a question uses kQuestionPage plus its own number
    // instead, so the two can be told apart.
    EXPECT_EQ(a->description.page, int(Screen::kStart));
  }
  draw(with(start(false), [](View& v) { v.msg = "That folder has no System/Dravenhold.exe."; }));
  const std::vector<std::string> lines = describedLines(a->description);
  // The full list above has 15 lines. This view has no release button, which takes one away, and a
  // message, which adds one at the end. Everything after the version therefore sits one index
  // earlier than above, and the fixed indices below rely on that.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[4], "  text Dravenhold was not found yet");
  EXPECT_EQ(lines[5], "  text Choose the folder it is installed in: the one with System/Dravenhold.exe.");
  EXPECT_EQ(lines[13], "button Build my recomp [disabled]");
  EXPECT_EQ(lines[14], "text That folder has no System/Dravenhold.exe.");
}

TEST_F(Screens, HoverLightensAnEnabledButton) {
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    // The pointer has to be placed before the draw, since the hover is worked out while the frame
    // is drawn. This point lies on the build button; 680, 170 further down lies on the one that
    // chooses the game.
    pointAt(700, 500);
    draw(start(true), k);
    EXPECT_TRUE(a->hover);
    EXPECT_EQ(centre(start::kBuild), lighten(a->accent, 24));
    // The other button keeps its plain fill, so the lightening is tied to the one under the
    // pointer and not to the whole frame.
    EXPECT_EQ(centre(start::kChooseGame), edge);
    pointAt(680, 170);
    draw(start(true), k);
    EXPECT_TRUE(a->hover);
    EXPECT_EQ(centre(start::kChooseGame), lighten(edge, 24));
    EXPECT_EQ(centre(start::kBuild), a->accent);
    pointAt(700, 500);  // over the disabled one: no hover
    draw(start(false), k);
    EXPECT_FALSE(a->hover);
    EXPECT_EQ(centre(start::kBuild), panel);
  }
}

TEST_F(Screens, StartWithTheGameFound) {
  const View v = start(true);
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(v, k);
    expectHeader(v);
    EXPECT_EQ(at(600, 125), panel);  // "YOUR GAME" card
    EXPECT_EQ(at(600, 248), bg);     // between the cards
    EXPECT_EQ(at(600, 262), panel);  // "WHERE TO BUILD IT" card
    // A pixel of the status mark beside the heading; the same spot is in the warning colour when
    // the game is not found.
    EXPECT_EQ(at(62, 167), good);
    // This probe and the next stand 2 to either side of x 864, the right edge shared by the
    // buttons and the content.
    EXPECT_EQ(at(862, 505), a->accent);
    EXPECT_EQ(at(866, 505), bg);
    EXPECT_TRUE(shows("Found on this computer", 76, 156, 17, bold, ink));
    // The expected text goes through the same fit as the drawn one, so the check holds whether or
    // not the font makes the path too long for 600.
    EXPECT_TRUE(shows(a->fit(v.gameFolder, 13, mono, 600), 56, 190, 13, mono, dim));
    EXPECT_TRUE(shows(a->fit(v.buildFolder, 13, mono, 600), 56, 296, 13, mono, ink));
    EXPECT_TRUE(shows("Nothing from the game is downloaded or shared.", 36, 506, 13, regular, dim));
    // 828 is the content's width, from 36 to 864. The second line is the one checked, which proves
    // that the note was wrapped and not cut; the assertion below keeps note[1] within range.
    const auto note = a->wrap(v.note, 15, regular, 828);
    ASSERT_GE(note.size(), 2u);
    EXPECT_TRUE(shows(note[1], 36, 398, 15, regular, dim));
  }
}

TEST_F(Screens, StartWithoutTheGame) {
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(start(false), k);
    EXPECT_EQ(at(62, 167), warn);
    EXPECT_TRUE(shows("Dravenhold was not found yet", 76, 156, 17, bold, ink));
    EXPECT_TRUE(shows("Choose the folder it is installed in: the one with System/Dravenhold.exe.", 56, 190, 14,
                      regular, dim));
  }
}

TEST_F(Screens, MessageLine) {
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    View v = start(false);
    draw(v, k);
    // Without a message its strip must stay plain background, so that whatever shows there in the
    // cases below comes from the message.
    for (int y = 546; y < 575; y++)
      for (int x = 30; x < 870; x += 3) ASSERT_EQ(at(x, y), bg) << x << "," << y;
    v.msg = "The shortcuts are on your desktop.";
    draw(v, k);
    EXPECT_TRUE(shows(v.msg, 36, 548, 14, regular, warn));
    // Longer than the line at 14: whole a size smaller where that fits
    // (the line box kept centred), else cut at 11.
    v.msg = std::string(size_t(828 / a->width("w", 13, regular)), 'w');
    // The string holds as many letters as fit in 828 at size 13. This confirms that it really is
    // too wide at 14, without which the case would not reach the smaller size.
    ASSERT_GT(a->width(v.msg, 14, regular), 828);
    draw(v, k);
    // Each size down moves the text 0.7 lower to keep it centred: 548.7 at size 13, and 550.1 at
    // size 11, three steps down.
    EXPECT_TRUE(shows(v.msg, 36, 548 + 0.7, 13, regular, warn));
    v.msg = std::string(300, 'w');
    draw(v, k);
    const std::string shown = a->fit(v.msg, 11, regular, 828);
    // Makes sure that 300 letters are too many even at the smallest size; otherwise the cut would
    // not be tested.
    EXPECT_NE(shown, v.msg);
    EXPECT_LE(a->width(shown, 11, regular), 828);
    EXPECT_TRUE(shows(shown, 36, 548 + 0.7 * 3, 11, regular, warn));
  }
}

TEST_F(Screens, Work) {
  const Color sweep = lighten(a->accent, 50);
  const Box bar = work::kBar;
  // Step 4 is the one under way, so only three of the eleven count as finished.
  const double fill = 3.0 / 11 * bar.w;  // 225.8
  const double y = bar.y + bar.h / 2;
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    View v = work(false);
    v.frame = 90;  // the highlight at the left end
    draw(v, k);
    expectHeader(v);
    EXPECT_TRUE(shows("Building your recomp", 36, 120, 24, bold, ink));
    EXPECT_TRUE(shows("Step 4 of 11:  Vostrel: finding every function", 36, 162, 16, regular, ink));
    EXPECT_TRUE(shows("12m34s so far. The first build is long; you can leave it running.", 36, 222, 14, regular, dim));
    EXPECT_EQ(at(bar.x + 30, y), sweep);
    EXPECT_EQ(at(200, y), a->accent);
    // Probed 4 to either side of the fill's end, because the pixel on the boundary itself may be
    // partly covered and match neither colour.
    EXPECT_EQ(at(bar.x + fill - 4, y), a->accent);
    EXPECT_EQ(at(bar.x + fill + 4, y), panel);
    EXPECT_EQ(at(850, y), panel);
    EXPECT_EQ(at(450, bar.y - 2), bg);
    EXPECT_EQ(at(800, 300), bg);  // no output box
    // The label is centred in a button 160 wide and 40 high: half the leftover width goes on the
    // left, and (40 - 18.75) / 2 = 10.625 above it.
    EXPECT_TRUE(shows("Show details", 36 + (160 - a->width("Show details", 15, regular)) / 2, 518 + 10.625, 15,
                      regular, ink));

    v = work(true);
    v.frame = 45;  // halfway: the highlight starts at the middle of the fill
    draw(v, k);
    // The left end is back to the plain accent, so the highlight has moved along the fill and has
    // not just grown.
    EXPECT_EQ(at(bar.x + 30, y), a->accent);
    EXPECT_EQ(at(bar.x + fill / 2 + 30, y), sweep);
    EXPECT_EQ(at(800, 300), logBox);
    EXPECT_EQ(at(40, 502), logBox);
    EXPECT_EQ(at(800, 510), bg);
    // The last 14 of the 20 lines, oldest first.
    EXPECT_TRUE(shows("line 6", 52, 268, 12, mono, dim));
    EXPECT_TRUE(shows("line 19", 52, 268 + 16.5 * 13, 12, mono, dim));
    EXPECT_TRUE(shows("Hide details", 36 + (160 - a->width("Hide details", 15, regular)) / 2, 518 + 10.625, 15,
                      regular, ink));
  }
}

TEST_F(Screens, WorkBeforeTheFirstStep) {
  // Step and steps are left at their defaults, as before the first step is known. The step line
  // then shows its text without a count, and the bar falls back to its smallest fill, 0.02 of 828.
  View v = header(Screen::kWork);
  v.stepText = "Getting the recomp's source";
  v.elapsed = "0s";
  const double y = work::kBar.y + work::kBar.h / 2;
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(v, k);
    // Fill 16.56 wide, the highlight exactly as wide on top of it.
    EXPECT_EQ(at(44, y), lighten(a->accent, 50));
    EXPECT_EQ(at(60, y), panel);
    EXPECT_TRUE(shows("Getting the recomp's source", 36, 162, 16, regular, ink));
    EXPECT_TRUE(shows("0s so far. The first build is long; you can leave it running.", 36, 222, 14, regular, dim));
  }
}

// The README's docs/work-download.png: the work screen while the recomp's
// source downloads, with its live line.
//   WORK_DOWNLOAD_PNG=docs/work-download.png build/tests/ui/ui_tests --gtest_filter=Screens.WorkDuringADownload
TEST_F(Screens, WorkDuringADownload) {
  const std::string live = "Downloading qorvane/dravenhold-recomp: 45.2 MB of 120.0 MB (8.1 MB/s)";
  View v = header(Screen::kWork);
  v.stepText = live;
  v.output.lines = {live};
  v.output.end = 1;
  v.elapsed = "42s";
  v.details = true;
  // Far enough into the highlight's cycle for it to have left the start of the bar. That is why x
  // 40 is expected in the plain accent further down, where the test above finds the highlight at
  // 44.
  v.frame = 30;
  draw(v);
  EXPECT_TRUE(shows(live, 36, 162, 16, regular, ink)) << "the step line";
  EXPECT_TRUE(shows(live, 52, 268, 12, mono, dim)) << "the output's last line";
  EXPECT_TRUE(shows("42s so far. The first build is long; you can leave it running.", 36, 222, 14, regular, dim));
  TempDir t;
  const std::string out = envValue("WORK_DOWNLOAD_PNG").value_or(t.path() + "/work-download.png");
  ASSERT_OK(base::writeFile(out, encodePng(img), 0644));
  std::string bytes;
  // Read back and compared with a second encoding of the same image, so this also needs the
  // encoder to give the same bytes each time.
  ASSERT_OK(base::readFile(out, bytes));
  EXPECT_EQ(bytes, encodePng(img));
  EXPECT_EQ(at(40, work::kBar.y + 7), a->accent);
  EXPECT_EQ(at(800, 300), logBox);
}

TEST_F(Screens, Done) {
  const View v = done();
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(v, k);
    expectHeader(v);
    EXPECT_TRUE(shows("Ready to play", 36, 120, 24, bold, ink));
    EXPECT_TRUE(shows(a->fit("Built in " + kRepo, 14, regular, 828), 36, 156, 14, regular, dim));
    // The first play button spans 36 to 456 and, 58 high, 196 to 254, so this point is just inside
    // its lower right corner, away from the label.
    EXPECT_EQ(at(452, 250), a->accent);
    EXPECT_EQ(at(200, 261), bg);  // the gap between the play buttons
    EXPECT_EQ(at(620, 298), bg);
    // Centred in the button's 420 by 58: the size 18 text has a line box of 22.5, which leaves
    // 17.75 above it.
    EXPECT_TRUE(shows("Play Dravenhold", 36 + (420 - a->width("Play Dravenhold", 18, bold)) / 2, 196 + 17.75, 18,
                      bold, Color{255, 255, 255, 255}));
    EXPECT_TRUE(shows("In the game: F11 is fullscreen, F12 changes the scaling.", 36, 506, 14, regular, dim));
  }
}

TEST_F(Screens, RebuildLabelOnTheDoneScreen) {
  // An unknown built commit and one equal to the current commit both read as a plain rebuild; only
  // a different, known commit offers the update.
  struct Case {
    std::string built, label;
  } cases[] = {{"", "Rebuild"}, {kCommit, "Rebuild"}, {"0123456789abcdef0123456789abcdef01234567", "Update to this version"}};
  for (const Case& c : cases) {
    EXPECT_EQ(rebuildLabel(c.built, kCommit), c.label);
    draw(with(done(), [&](View& v) { v.rebuild = rebuildLabel(c.built, kCommit); }));
    // The button is 250 wide from 614, ending at 864, and 42 high: (42 - 18.75) / 2 = 11.625.
    EXPECT_TRUE(shows(c.label, 614 + (250 - a->width(c.label, 15, regular)) / 2, 304 + 11.625, 15, regular, ink));
  }
}

TEST(ScreenValues, PlayLabel) {
  // The label is the file name without its folder, its last extension, a closing "(recomp)" and
  // the spaces before that. The match is case-sensitive, so "(Recomp)" stays. Only the last
  // extension goes, which keeps "Dravenhold.Gold", and a dot in a folder's name, as in "/r.d/", is
  // not taken for one. A name that is nothing but the suffix leaves "Play " with its trailing
  // space.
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
  // A negative total is treated like zero: no count is shown, only the text.
  EXPECT_EQ(stepLabel(3, -1, "x"), "x");
  // Progress is (step - 1) / steps with a floor of 0.02, so a bar shows something from the start:
  // step 1 of 11 would be 0, and step 0 of 5 would be -0.2. A total of zero or less gives the
  // floor too, with no division by it. There is no upper limit: step 12 of 10 gives 1.1.
  struct Case {
    int64_t step, steps;
    double want;
  } cases[] = {{0, 0, 0.02}, {5, 0, 0.02}, {1, 11, 0.02}, {4, 11, 3.0 / 11}, {11, 11, 10.0 / 11},
               {0, 5, 0.02}, {12, 10, 1.1}, {3, -2, 0.02}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(progress(c.step, c.steps), c.want) << c.step << "/" << c.steps;
  EXPECT_NEAR(progress(4, 11) * 828, 225.8, 0.05);
  // Wider than the 828 of the bar: whoever draws the fill cannot count on a value of at most 1.
  EXPECT_NEAR(progress(12, 10) * 828, 910.8, 1e-9);
}

TEST(ScreenValues, BoxTop) {
  // From three lines on the top is 168 + 24 * n: 240 for 3, 312 for 6 and 504 for 14. One or two
  // lines would give 192 and 216, and both are held at the minimum of 220.
  const std::pair<size_t, double> cases[] = {{1, 220}, {2, 220}, {3, 240}, {6, 312}, {14, 504}};
  for (auto [n, top] : cases) EXPECT_EQ(boxTop(n), top) << n << " lines";
}

}  // namespace
}  // namespace recomp::ui
