// SPDX-License-Identifier: MIT
// Drawing only what changed: a frame is drawn when something it shows
// changed, and the work screen's bar only around its highlight.
#include <gtest/gtest.h>

#include "base/files.h"
#include "uitest.h"

namespace recomp::app {
namespace {

using ui::Key;

class Redraw : public UiTest {
 protected:
  // A tick as the shell runs it; whether it drew.
  bool drawn() {
    setScale(a->input().scale);
    auto [w, h] = a->layout(ui::kLogicalWidth, ui::kLogicalHeight);
    EXPECT_TRUE(a->update());
    if (img.w != w || img.h != h) img.resize(w, h);
    return a->draw(img);
  }
};

TEST_F(Redraw, AFrameIsDrawnOnlyWhenSomethingItShowsChanged) {
  useGame(*a, gameFolder());
  ASSERT_TRUE(drawn());
  // Nothing changed: dst is left as it is.
  img.px[0] = 0xff123456;
  EXPECT_FALSE(drawn());
  EXPECT_EQ(img.px[0], 0xff123456u);
  struct Case {
    const char* name;
    std::function<void()> change;
    bool draws;
  } cases[] = {
      {"a tick alone", [] {}, false},
      {"the message", [&] { a->flow().folderChosen(Folder::kGame, tmp.path()); }, true},
      {"the cursor, over nothing", [&] { pointAt(300, 450); }, false},
      {"the cursor, onto a button", [&] { pointAt(700, 170); }, true},
      {"the cursor, within it", [&] { pointAt(720, 180); }, false},
      {"the cursor, off it", [&] { pointAt(300, 450); }, true},
      // The game folder is checked when it is chosen and when a build is
      // asked for, not in every tick.
      {"the game, gone from disk", [&] { ASSERT_OK(base::removeFile(tmp.path() + "/game/System/Dravenhold.exe")); },
       false},
      {"a build asked for without the game", [&] { a->flow().build(); }, true},
      {"the scale", [&] { a->input().scale = 1.25; }, true},
      {"Tab", [&] { a->input().keys = {Key::kTab}; }, true},
      {"the screen", [&] { show(*a, Screen::kDone); }, true},
      {"the release check's answer", [&] { a->releaseFound({"v9.0.0", "https://example.invalid"}); }, true},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(drawn(), c.draws) << c.name;
    EXPECT_FALSE(drawn()) << c.name << ", drawn again";
  }
  a->forgetFrame();
  EXPECT_TRUE(drawn()) << "forgotten";
}

// The bar's highlight moves every other tick (15 times a second), and then
// only the pixels around it are drawn; a change elsewhere draws the whole
// frame.
TEST_F(Redraw, TheWorkScreenMovesEveryOtherTickAroundTheHighlight) {
  show(*a, Screen::kWork);
  ASSERT_TRUE(drawn());
  const ui::IRect whole{0, 0, img.w, img.h};
  EXPECT_EQ(a->drawnArea(), whole) << "the first frame of the screen";
  for (int i = 0; i < 3 && drawn(); i++) {
  }  // now the next tick moves the highlight
  int pairs = 0;
  for (int i = 0; i < 20 && pairs < 3; i++) {
    const std::string second = a->view().elapsed;
    const ui::View before = a->view();
    const bool moved = drawn();
    const ui::IRect area = a->drawnArea();
    const bool still = !drawn();
    if (a->view().elapsed != second) continue;  // a second passed: the time line changed too
    EXPECT_TRUE(moved) << i;
    ui::View after = before;
    after.frame = before.frame + 2;
    EXPECT_EQ(area, ui::barChange(1.0, before, after)) << i;
    EXPECT_EQ(std::make_pair(int(area.minY), int(area.maxY)), ui::barRows(1.0)) << i;
    EXPECT_LT(area.maxX - area.minX, img.w / 4) << i;
    EXPECT_TRUE(still) << i;
    pairs++;
  }
  EXPECT_EQ(pairs, 3);
  a->input().keys = {Key::kTab};
  EXPECT_TRUE(drawn());
  EXPECT_EQ(a->drawnArea(), whole) << "the focus moved";
  // A calm window's shell lets every other tick pass: each of its ticks
  // stands for two and moves the highlight.
  a->input().ticks = 2;
  for (int i = 0; i < 3; i++) EXPECT_TRUE(drawn()) << "calm tick " << i;
}

TEST_F(Redraw, EqualViewsDrawEqualPixels) {
  useGame(*a, gameFolder());
  ASSERT_TRUE(drawn());
  const ui::Image first = img;
  std::unique_ptr<App> b;
  ASSERT_OK(newApp(b));
  useGame(*b, a->flow().state().game);
  ASSERT_EQ(b->view(), a->view());
  ui::Image other;
  other.resize(img.w, img.h);
  ASSERT_TRUE(b->draw(other));
  EXPECT_EQ(other.px, first.px);
}

}  // namespace
}  // namespace recomp::app
