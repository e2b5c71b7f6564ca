// SPDX-License-Identifier: MIT
// Kit::press: which area a press at a device position hits, and that one
// press runs one action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kittest.h"
#include "ui/layout.h"

namespace recomp::ui {
namespace {

using Press = KitTest;

TEST_F(Press, AreasAreTestedHalfOpenAfterTruncating) {
  struct Case {
    double k, x, y;
    bool runs;
  } cases[] = {
      {1, 674, 162, true},   {1, 843, 201, true},   {1, 844, 180, false}, {1, 700, 202, false},
      {1, 673, 180, false},  {1, 700, 161, false},  {1, 843.9, 201.9, true},
      {1.25, 843, 203, true},   // 843 / 1.25 = 674.4: logical 674, the first column
      {1.25, 842, 203, false},  // 673.6: 673
      {1.25, 843.99, 203, true},
      {1.25, 1000, 252.4, true}, {1.25, 1000, 252.9, true}, {1.25, 1000, 253, false},  // 202.4: row 202 is outside
      {2, 1348, 324, true},     {2, 1347.9, 324, false}, {2, 1687, 403, true}, {2, 1688, 403, false},
  };
  for (const auto& c : cases) {
    int ran = 0;
    a->nextHits = {{layout::start::kChooseGame.area(), [&] { ran++; }}};
    in = Input();
    in.cursorX = c.x;
    in.cursorY = c.y;
    in.leftTicks = 1;
    in.scale = a->k = c.k;
    a->press(in);
    EXPECT_EQ(ran, c.runs ? 1 : 0) << "k " << c.k << " at " << c.x << "," << c.y;
  }
}

TEST_F(Press, OnePressRunsOneActionTheFirstHitWins) {
  std::vector<int> ran;
  a->nextHits = {{{100, 100, 200, 200}, [&] { ran.push_back(1); }},
                 {{150, 150, 300, 300}, [&] { ran.push_back(2); }},
                 {{150, 150, 300, 300}, [&] { ran.push_back(3); }}};
  a->k = in.scale = 1;
  in.cursorX = in.cursorY = 160;
  for (int64_t held : {1, 2, 3, 4, 0, 0, 1, 2, 1}) {
    in.leftTicks = held;
    a->press(in);
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 1, 1}));
  ran.clear();
  in.cursorX = in.cursorY = 250;
  in.leftTicks = 1;
  a->press(in);
  EXPECT_EQ(ran, std::vector<int>{2});
}

// A scrolling area between two buttons: a click gives it the focus and
// runs nothing, the wheel over it scrolls kWheelLines a notch (a finer turn
// waits for more), and PageUp, PageDown, Home and End scroll it only while
// it has the focus; each scroll is one action of its tick.
TEST_F(Press, TheWheelAndTheKeysScrollAScrollingArea) {
  std::vector<std::string> ran;
  const IRect box{100, 100, 400, 300};
  auto frame = [&] {
    a->nextHits = {{{10, 10, 50, 50}, [&] { ran.push_back("before"); }},
                   {box, nullptr, [&](Scroll s) { ran.push_back(std::to_string(int(s.by)) + ":" + std::to_string(s.n)); }},
                   {{10, 400, 50, 450}, [&] { ran.push_back("after"); }}};
  };
  a->k = in.scale = 1;
  in.cursorX = in.cursorY = 200;
  frame();
  in.keys = {Key::kPageDown, Key::kEnd};
  in.wheel = 2;
  EXPECT_TRUE(a->press(in));
  EXPECT_EQ(ran, std::vector<std::string>{"0:-6"}) << "two notches up, before the keys";
  EXPECT_EQ(in.wheel, 0);
  frame();
  EXPECT_FALSE(a->press(in)) << "the keys do nothing while the area has no focus";
  EXPECT_TRUE(in.keys.empty());
  frame();
  in.wheel = -0.2;
  EXPECT_FALSE(a->press(in));
  EXPECT_DOUBLE_EQ(in.wheel, -0.2) << "less than a line: kept";
  frame();
  in.wheel -= 0.2;
  EXPECT_TRUE(a->press(in));
  EXPECT_EQ(ran.back(), "0:1");
  EXPECT_NEAR(in.wheel, -0.4 + 1.0 / kWheelLines, 1e-12);
  in.cursorX = 600;  // the wheel elsewhere is dropped
  frame();
  EXPECT_FALSE(a->press(in));
  EXPECT_EQ(in.wheel, 0);

  ran.clear();
  in.cursorX = 200;
  in.leftTicks = 1;
  frame();
  EXPECT_TRUE(a->press(in));
  EXPECT_EQ(a->focus, box) << "a click gives it the focus";
  EXPECT_FALSE(a->ring);
  in.leftTicks = 2;
  in.keys = {Key::kEnter, Key::kPageUp, Key::kPageDown, Key::kHome, Key::kEnd, Key::kTab};
  for (int i = 0; i < 4; i++) {
    frame();
    EXPECT_TRUE(a->press(in));
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"1:-1", "1:1", "2:-1", "2:1"})) << "Enter runs nothing on it";
  EXPECT_EQ(in.keys, std::vector<Key>{Key::kTab});
  frame();
  EXPECT_FALSE(a->press(in));
  EXPECT_EQ(a->focus, (IRect{10, 400, 50, 450})) << "Tab goes on from it";
}

}  // namespace
}  // namespace recomp::ui
