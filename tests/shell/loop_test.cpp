// SPDX-License-Identifier: MIT
#include "shell/loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace recomp::shell {
namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

TEST(Pacer, TicksThirtyTimesASecondWhileFramesChange) {
  const Clock::time_point t0{};
  Pacer p(t0);
  EXPECT_EQ(p.due(false), t0);
  p.ticked(true, true, t0 + 5ms);
  EXPECT_EQ(p.due(false), t0 + Pacer::kTick);
  p.ticked(true, true, t0 + Pacer::kTick + 5ms);
  EXPECT_EQ(p.due(false), t0 + 2 * Pacer::kTick) << "a schedule of absolute times does not drift";
  EXPECT_FALSE(p.still());
}

TEST(Pacer, AStillWindowTicksSlowlyUntilInput) {
  const Clock::time_point t0{};
  Pacer p(t0);
  Clock::time_point now = t0;
  for (int i = 0; i < Pacer::kStillAfter - 1; i++) {
    p.ticked(false, true, now);
    now = p.due(false);
    ASSERT_FALSE(p.still()) << i;
  }
  p.ticked(false, true, now);  // a second without a new frame
  ASSERT_TRUE(p.still());
  EXPECT_EQ(p.due(false), now + Pacer::kStillTick);
  EXPECT_EQ(p.due(true), now + Pacer::kTick) << "input: the ordinary schedule";
  // After a long wait the schedule starts anew: input right after a tick
  // still waits one ordinary tick.
  now += Pacer::kStillTick;
  p.ticked(false, true, now);
  EXPECT_EQ(p.due(true), now + Pacer::kTick);
  EXPECT_EQ(p.due(false), now + Pacer::kStillTick);
  // A new frame ends the stillness at once.
  p.ticked(true, true, now + 1ms);
  EXPECT_FALSE(p.still());
  EXPECT_EQ(p.due(false), now + 2 * Pacer::kTick);
}

// A window whose frames change only in a part (the work screen's bar) ticks
// every other tick of the schedule once it has done so for a second; input
// brings the next tick of the schedule, a whole new frame the old pace.
TEST(Pacer, ACalmWindowTicksFifteenTimesASecond) {
  const Clock::time_point t0{};
  Pacer p(t0);
  Clock::time_point now = t0;
  for (int i = 0; i < Pacer::kCalmAfter - 1; i++) {
    p.ticked(i % 2 == 0, false, now);  // a part, then nothing, and so on
    now = p.due(false);
    ASSERT_FALSE(p.calm()) << i;
    ASSERT_EQ(now, t0 + (i + 1) * Pacer::kTick) << i;
  }
  p.ticked(true, false, now);
  ASSERT_TRUE(p.calm());
  EXPECT_FALSE(p.still());
  EXPECT_TRUE(p.waitsForInput());
  const Clock::time_point at = now;
  EXPECT_EQ(p.due(false), at + 2 * Pacer::kTick);
  EXPECT_EQ(p.due(true), at + Pacer::kTick) << "input: the next tick of the schedule";
  now = p.due(false);
  p.ticked(true, false, now + 1ms);
  EXPECT_EQ(p.due(false), at + 4 * Pacer::kTick) << "every other tick, on the schedule";
  now = p.due(false);
  p.ticked(true, true, now);  // a whole new frame
  EXPECT_FALSE(p.calm());
  EXPECT_FALSE(p.waitsForInput());
  EXPECT_EQ(p.due(false), now + Pacer::kTick);
  // Nothing drawn for a second: still, which comes first.
  for (int i = 0; i < Pacer::kStillAfter; i++) {
    now = p.due(false);
    p.ticked(false, false, now);
  }
  EXPECT_TRUE(p.still());
  EXPECT_FALSE(p.calm());
  EXPECT_EQ(p.due(false), now + Pacer::kStillTick);
}

TEST(Pacer, FarBehindStartsANewScheduleWithoutCatchingUp) {
  const Clock::time_point t0{};
  Pacer p(t0);
  p.ticked(true, true, t0 + 2s);  // a blocking action
  EXPECT_EQ(p.due(false), t0 + 2s + Pacer::kTick);
  // A little behind: the next tick comes at once, on the old schedule.
  Pacer q(t0);
  q.ticked(true, true, t0 + 3 * Pacer::kTick);
  EXPECT_EQ(q.due(false), t0 + Pacer::kTick);
}

ui::Image filled(int w, int h, uint32_t v) {
  ui::Image img;
  img.resize(w, h);
  std::fill(img.px.begin(), img.px.end(), v);
  return img;
}

TEST(ChangedRows, FromTheFirstToTheLastRowThatDiffers) {
  const ui::Image shown = filled(7, 9, 0xff000000);
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // pixels (x, y) that differ
    std::optional<std::pair<int, int>> want;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"one pixel", {{3, 4}}, std::make_pair(4, 5)},
      {"first and last rows", {{0, 0}, {6, 8}}, std::make_pair(0, 9)},
      {"two rows apart", {{6, 2}, {0, 6}}, std::make_pair(2, 7)},
  };
  for (const Case& c : cases) {
    ui::Image frame = shown;
    for (auto [x, y] : c.changed) frame.px[size_t(y * frame.w + x)] = 0xffffffff;
    EXPECT_EQ(changedRows(shown, frame), c.want) << c.name;
  }
  // Looking only within an area: the pixels outside it count as equal.
  ui::Image frame = shown;
  for (auto [x, y] : {std::pair{1, 1}, {5, 4}, {2, 7}}) frame.px[size_t(y * frame.w + x)] = 0xffffffff;
  EXPECT_EQ(changedRows(shown, frame, {0, 0, 7, 9}), std::make_pair(1, 8));
  EXPECT_EQ(changedRows(shown, frame, {4, 0, 7, 9}), std::make_pair(4, 5)) << "columns 4 to 6";
  EXPECT_EQ(changedRows(shown, frame, {0, 2, 7, 7}), std::make_pair(4, 5)) << "rows 2 to 6";
  EXPECT_EQ(changedRows(shown, frame, {3, 5, 7, 9}), std::nullopt);
  EXPECT_EQ(changedRows(shown, frame, {-5, -5, 99, 99}), std::make_pair(1, 8)) << "beyond the image";
  EXPECT_EQ(changedRows(ui::Image(), shown), std::make_pair(0, 9)) << "nothing shown yet";
  EXPECT_EQ(changedRows(filled(8, 9, 0xff000000), shown), std::make_pair(0, 9)) << "another size";
}

// Callbacks whose frames and answers the test sets.
struct FakeCallbacks : ui::FrameCallbacks {
  ui::Input in;
  int w = 6, h = 8;
  bool goOn = true, draws = true, over = false;
  ui::IRect area{0, 0, 1 << 20, 1 << 20};  // what drawnArea says
  std::vector<std::pair<int, int>> paint;  // pixels (x, y) the next draw makes white
  int layouts = 0, updates = 0, drawn = 0;

  ui::Input& input() override { return in; }
  std::pair<int, int> layout(int, int) override {
    layouts++;
    return {w, h};
  }
  bool update() override {
    updates++;
    return goOn;
  }
  bool draw(ui::Image& dst) override {
    if (!draws) return false;
    drawn++;
    for (auto [x, y] : paint) dst.px[size_t(y * dst.w + x)] = 0xffffffff;
    paint.clear();
    return true;
  }
  ui::IRect drawnArea() const override { return area; }
  bool pointer() const override { return over; }
  const ui::Description& description() const override { return described; }
  const ui::Outside& outside() const override { return shown; }
  ui::Description described;  // the ticker never reads them
  ui::Outside shown;
};

// Each step is one tick. Holding counts 1, 2, 3 and release gives 0; in the fifth step the button
// went down and came up again between ticks, which still gives 1 so that the click is not lost.
TEST(Ticker, AClickShorterThanATickCountsAsHeldForOne) {
  FakeCallbacks a;
  Ticker t(a, Clock::time_point{});
  struct Step {
    bool wentDown, down;
    int64_t held;
  } steps[] = {{true, true, 1}, {false, true, 2}, {false, true, 3}, {false, false, 0}, {true, false, 1}, {false, false, 0}};
  for (const Step& s : steps) {
    t.button(s.wentDown, s.down);
    EXPECT_EQ(a.in.leftTicks, s.held) << s.wentDown << s.down;
  }
}

TEST(Ticker, ShowsOnlyTheRowsThatChanged) {
  FakeCallbacks a;
  Ticker t(a, Clock::time_point{});
  ASSERT_TRUE(t.tick());
  EXPECT_EQ(t.frame().w, 6);
  EXPECT_EQ(t.frame().h, 8);
  EXPECT_EQ(t.rowsToShow(false), std::make_pair(0, 8)) << "nothing is on screen yet";
  // Tells the ticker what has reached the screen. Later ranges are worked out against that, so
  // leaving this out would keep the whole frame pending.
  t.shown({0, 8});

  // Rows 3 and 5 change, so the range to show is (3, 6), with row 4 in between.
  a.paint = {{2, 3}, {5, 5}};
  ASSERT_TRUE(t.tick());
  EXPECT_EQ(t.rowsToShow(false), std::make_pair(3, 6));
  t.shown({3, 6});
  ASSERT_TRUE(t.tick());  // drawn again, the same pixels
  // Drawing and showing are separate: a tick can draw and still leave no rows to show.
  EXPECT_TRUE(t.drew());
  EXPECT_EQ(t.rowsToShow(false), std::nullopt);

  a.draws = false;
  ASSERT_TRUE(t.tick());
  EXPECT_FALSE(t.drew());
  EXPECT_EQ(t.rowsToShow(false), std::nullopt);
  EXPECT_EQ(t.rowsToShow(true), std::make_pair(0, 8)) << "an exposed window shows the whole frame";

  a.draws = true;
  a.w = 9;  // a new scale: a new size
  ASSERT_TRUE(t.tick());
  EXPECT_EQ(t.frame().w, 9);
  EXPECT_EQ(t.rowsToShow(false), std::make_pair(0, 8));
}

// The area the draw names limits where the ticker looks, and a draw in a
// band of rows less than half the frame's is a part for the pacer.
TEST(Ticker, LooksOnlyWhereTheDrawSaysAndTellsAPartFromAWhole) {
  FakeCallbacks a;
  a.h = 20;
  Ticker t(a, Clock::time_point{});
  ASSERT_TRUE(t.tick());
  t.shown({0, 20});
  a.paint = {{1, 2}, {4, 12}};
  a.area = {0, 10, 6, 15};
  ASSERT_TRUE(t.tick());
  EXPECT_EQ(t.rowsToShow(false), std::make_pair(12, 13)) << "row 2 lies outside the area";
  EXPECT_EQ(a.in.ticks, 1) << "ticks in a row";
  // Ticks of parts: after a second, the pacer lets every other tick pass.
  Clock::time_point now{};
  for (int i = 0; i < Pacer::kCalmAfter; i++) {
    ASSERT_TRUE(t.tick());
    t.paced(now += Pacer::kTick);
  }
  EXPECT_TRUE(t.pacer().calm());
  a.area = {0, 0, 6, 11};  // more than half the rows
  ASSERT_TRUE(t.tick());
  t.paced(now += Pacer::kTick);
  EXPECT_FALSE(t.pacer().calm());
}

// Only the columns the draw may have changed go to the screen; the frame
// on screen keeps the rest of those rows, which were equal.
TEST(Ticker, ShowsOnlyTheColumnsTheDrawMayHaveChanged) {
  FakeCallbacks a;
  Ticker t(a, Clock::time_point{});
  ASSERT_TRUE(t.tick());
  EXPECT_EQ(t.columnsToShow(false), std::make_pair(0, 6)) << "nothing is on screen yet";
  t.shown({0, 8}, t.columnsToShow(false));
  a.paint = {{2, 3}, {3, 5}};
  a.area = {2, 0, 4, 8};
  ASSERT_TRUE(t.tick());
  EXPECT_EQ(t.rowsToShow(false), std::make_pair(3, 6));
  EXPECT_EQ(t.columnsToShow(false), std::make_pair(2, 4));
  EXPECT_EQ(t.columnsToShow(true), std::make_pair(0, 6)) << "an exposed window shows the whole frame";
  t.shown({3, 6}, {2, 4});
  a.area = {0, 0, 6, 8};
  ASSERT_TRUE(t.tick());  // drawn again, the same pixels: all of them on screen
  EXPECT_EQ(t.rowsToShow(false), std::nullopt);
  a.paint = {{0, 1}, {5, 1}};
  a.area = {-3, 0, 99, 8};
  ASSERT_TRUE(t.tick());
  EXPECT_EQ(t.columnsToShow(false), std::make_pair(0, 6)) << "within the frame";
}

TEST(Ticker, TheLoopEndsWhenUpdateSaysSoWithoutDrawing) {
  FakeCallbacks a;
  Ticker t(a, Clock::time_point{});
  a.goOn = false;
  EXPECT_FALSE(t.tick());
  EXPECT_EQ(a.layouts, 1) << "layout comes before update";
  EXPECT_EQ(a.drawn, 0);
  EXPECT_FALSE(t.drew());
}

// The change is measured against the tick before, and the starting shape is the plain one, so a
// first tick away from anything clickable reports none.
TEST(Ticker, TellsWhenThePointerChangesShape) {
  FakeCallbacks a;
  Ticker t(a, Clock::time_point{});
  const std::pair<bool, bool> steps[] = {{false, false}, {true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& [over, changed] : steps) {
    a.over = over;
    ASSERT_TRUE(t.tick());
    EXPECT_EQ(t.hand(), over);
    EXPECT_EQ(t.handChanged(), changed) << over;
  }
}

TEST(Ticker, PacesByWhetherTheTickDrew) {
  FakeCallbacks a;
  const Clock::time_point t0{};
  Ticker t(a, t0);
  a.draws = false;
  Clock::time_point now = t0;
  // paced() hands the pacer the outcome of the last tick, so it has to follow tick(). After
  // kStillAfter ticks without a draw the window is still, and one drawn tick ends that.
  for (int i = 0; i < Pacer::kStillAfter; i++) {
    ASSERT_TRUE(t.tick());
    t.paced(now);
    now = t.pacer().due(false);
  }
  EXPECT_TRUE(t.pacer().still());
  a.draws = true;
  ASSERT_TRUE(t.tick());
  t.paced(now);
  EXPECT_FALSE(t.pacer().still());
}

}  // namespace
}  // namespace recomp::shell
