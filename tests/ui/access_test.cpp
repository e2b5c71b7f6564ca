// SPDX-License-Identifier: MIT
// The description a frame's drawing records for screen readers: each kind
// of element the kit draws, the cards as groupings, the buttons' states and
// areas, and presses that arrive through a reader's interface.
#include "ui/access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kittest.h"
#include "ui/layout.h"

namespace recomp::ui {
namespace {

class Access : public KitTest {
 protected:
  void SetUp() override {
    setScale(1);
    img.resize(LW, LH);
    a->beginFrame(in);
  }
  const std::vector<Element>& els() const { return a->description.elements; }
};

TEST_F(Access, TextIsDescribedWholeWhereverItIsShortened) {
  const std::string path = "/home/someone/a/rather/long/folder/name/that/does/not/fit/in/the/card/at/all/Dravenhold";
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    setScale(k);
    img.resize(int(LW * k), int(LH * k));
    a->beginFrame(in);
    a->text(img, "Ready to play", 36, 120, 24, bold, ink);
    a->fitText(img, path, 56, 190, 13, mono, dim, 300);
    ASSERT_EQ(els().size(), 2u);
    EXPECT_EQ(els()[0].role, Role::kStaticText);
    EXPECT_EQ(els()[0].name, "Ready to play");
    // The line box, in logical pixels at any scale.
    EXPECT_EQ(els()[0].bounds.x, 36);
    EXPECT_EQ(els()[0].bounds.y, 120);
    EXPECT_DOUBLE_EQ(els()[0].bounds.w, a->width("Ready to play", 24, bold));
    EXPECT_NEAR(els()[0].bounds.h, 24 * 1.36, 1);
    EXPECT_EQ(els()[1].name, path);
    const std::string shown = a->fit(path, 13, mono, 300);
    ASSERT_NE(shown, path);
    EXPECT_DOUBLE_EQ(els()[1].bounds.w, a->width(shown, 13, mono));
    EXPECT_FALSE(els()[1].parent);
  }
}

TEST_F(Access, AParagraphIsOneElementOverItsLines) {
  const std::string reason =
      "the Visual Studio Build Tools did not install. Install them with 'Desktop development with C++', then run "
      "Setup.cmd again, and if that fails as well, read the build log for what the installer of the tools said.";
  const std::vector<std::string> lines = a->paragraph(img, reason, 36, 160, 16, regular, ink, 500, 24, Role::kAlert);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines, a->wrap(reason, 16, regular, 500));
  ASSERT_EQ(els().size(), 1u);
  EXPECT_EQ(els()[0].role, Role::kAlert);
  EXPECT_EQ(els()[0].name, reason);
  EXPECT_EQ(els()[0].bounds.y, 160);
  EXPECT_NEAR(els()[0].bounds.h, 24.0 * double(lines.size() - 1) + 16 * 1.36, 1);
  EXPECT_LE(els()[0].bounds.w, 500);
  EXPECT_GT(els()[0].bounds.w, 400);
}

TEST_F(Access, NothingDrawnIsNothingDescribed) {
  a->text(img, "", 36, 120, 24, bold, ink);
  a->fitText(img, "", 36, 548, 14, regular, warn, 828);
  a->paragraph(img, "", 36, 160, 16, regular, ink, 828, 24, Role::kAlert);
  EXPECT_TRUE(els().empty());
  a->text(img, "x", 36, 120, 24, bold, ink);
  a->beginFrame(in);
  EXPECT_TRUE(els().empty()) << "each frame starts a description of its own";
}

TEST_F(Access, ACardGroupsWhatStartsInsideIt) {
  a->card(img, 120, 120, "Your game");
  a->text(img, "Found in your Steam library", 76, 156, 17, bold, ink);
  a->button(img, layout::start::kChooseGame, "Choose folder\u2026", false, true, [] {});
  a->card(img, 256, 100, "Where to build it");
  a->text(img, "A text wider than the card, starting inside it " + std::string(200, 'w'), 56, 296, 13, mono, ink);
  a->paragraph(img, "The note.", 36, 376, 15, regular, dim, 828, 22);
  a->text(img, "Back inside the card's box, after it has ended", 56, 300, 13, mono, ink);
  EXPECT_EQ(describedLines(a->description), (std::vector<std::string>{
                                                "group Your game",
                                                "  text Found in your Steam library",
                                                "  button Choose folder\u2026 [focusable]",
                                                "group Where to build it",
                                                "  text A text wider than the card, starting inside it " +
                                                    std::string(200, 'w'),
                                                "text The note.",
                                                "text Back inside the card's box, after it has ended",
                                            }));
  EXPECT_EQ(els()[1].parent, 0u);
  EXPECT_EQ(els()[4].parent, 3u);
  EXPECT_EQ(els()[3].bounds, (layout::Box{36, 256, 828, 100}));
}

TEST_F(Access, ButtonsSayWhetherTheyAreEnabledAndFocused) {
  struct Case {
    const char* name;
    bool on, ring;
    std::optional<IRect> focus;
    std::string want;
  } cases[] = {
      {"enabled", true, false, std::nullopt, "button Go [focusable]"},
      {"disabled", false, false, std::nullopt, "button Go [disabled]"},
      {"focused", true, true, layout::fail::kBack.area(), "button Go [focusable focused]"},
      {"focus elsewhere", true, true, layout::fail::kOpenLog.area(), "button Go [focusable]"},
      {"disabled under the focus", false, true, layout::fail::kBack.area(), "button Go [disabled]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a->ring = c.ring;
    a->focus = c.focus;
    a->beginFrame(in);
    a->button(img, layout::fail::kBack, "Go", false, c.on, [] {});
    EXPECT_EQ(describedLines(a->description), std::vector<std::string>{c.want});
    EXPECT_EQ(els()[0].bounds, layout::fail::kBack);
    EXPECT_EQ(els()[0].press, c.on ? std::optional(layout::fail::kBack.area()) : std::nullopt);
    EXPECT_EQ(a->description.focused(), c.want.ends_with("focused]") ? std::optional<size_t>(0) : std::nullopt);
  }
}

TEST_F(Access, TheBarAndTheOutputBox) {
  a->progressBar(img, layout::work::kBar, 3.0 / 11, 17, "Step 4 of 11");
  a->progressBar(img, layout::work::kBar, 1.1, 0, "Step 12 of 10");
  // A box with room for three lines, standing at the top of four: the
  // fourth, not drawn, is not told; the box scrolls, so Tab reaches it.
  OutputView four;
  four.lines = {"first", "", "  third", "fourth"};
  four.end = 4;
  four.atEnd = false;
  a->outputBox(img, {36, 300, 828, 12 + 16.5 * 3 + 16}, four, [](OutputTop) {});
  four.lines = {"none"};
  a->outputBox(img, {36, 504, 828, -2}, four, [](OutputTop) {});  // a box pushed past its bottom
  four.lines = {"a", "b"};
  four.end = 2;
  a->outputBox(img, {36, 300, 828, 100}, four, [](OutputTop) {});  // room to spare: nothing to scroll
  EXPECT_EQ(describedLines(a->description), (std::vector<std::string>{
                                                "progress = Step 4 of 11",
                                                "progress = Step 12 of 10",
                                                "output = first\n\n  third [focusable]",
                                                "output = a\nb",
                                            }));
  EXPECT_DOUBLE_EQ(els()[0].level, 3.0 / 11);
  EXPECT_EQ(els()[1].level, 1) << "a bar filled past its end says full";
  EXPECT_EQ(els()[0].bounds, layout::work::kBar);
}

TEST_F(Access, ShapesAndFocus) {
  Description d;
  d.elements = {Element(), Element()};
  d.elements[1].role = Role::kButton;
  Description renamed = d;
  renamed.elements[0].name = "another text";
  renamed.elements[1].focused = true;
  EXPECT_TRUE(d.sameShape(renamed));
  EXPECT_EQ(renamed.focused(), 1u);
  EXPECT_EQ(d.focused(), std::nullopt);
  Description other = d;
  other.page = 2;
  EXPECT_FALSE(d.sameShape(other));
  other = d;
  other.elements[1].role = Role::kStaticText;
  EXPECT_FALSE(d.sameShape(other));
  other = d;
  other.elements[1].parent = 0;
  EXPECT_FALSE(d.sameShape(other));
  other = d;
  other.elements.pop_back();
  EXPECT_FALSE(d.sameShape(other));
}

// A press through a reader's interface runs what a click inside the area
// would, in the next tick, against the areas of the last drawn frame.
TEST_F(Access, PressesRunTheButtonOfTheirArea) {
  std::vector<std::string> ran;
  a->beginFrame(in);
  a->button(img, layout::fail::kBack, "Back", false, true, [&] { ran.push_back("back"); });
  a->button(img, layout::fail::kOpenLog, "Open the log", false, false, [&] { ran.push_back("log"); });
  a->button(img, layout::fail::kTryAgain, "Try again", true, true, [&] { ran.push_back("again"); });
  in.presses = {layout::fail::kOpenLog.area(), layout::fail::kTryAgain.area(), layout::fail::kBack.area()};
  in.keys = {Key::kEscape};
  EXPECT_TRUE(a->press(in));
  EXPECT_EQ(ran, std::vector<std::string>{"again"}) << "the disabled button does nothing; one action a tick";
  EXPECT_EQ(in.presses, std::vector<IRect>{layout::fail::kBack.area()});
  EXPECT_EQ(in.keys, std::vector<Key>{Key::kEscape});
  EXPECT_TRUE(a->press(in));
  EXPECT_EQ(ran, (std::vector<std::string>{"again", "back"}));
  EXPECT_TRUE(in.presses.empty());
  EXPECT_FALSE(a->press(in));  // Escape: nothing was marked
  EXPECT_TRUE(in.keys.empty());
  EXPECT_FALSE(a->focus) << "a press moves no focus, as a click moves none";
}

}  // namespace
}  // namespace recomp::ui
