// SPDX-License-Identifier: MIT
#include "shell/loop.h"

#include <gtest/gtest.h>

namespace recomp::shell {
namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

TEST(Pacer, TicksThirtyTimesASecondWhileFramesChange) {
  const Clock::time_point t0{};
  Pacer p(t0);
  EXPECT_EQ(p.due(false), t0);
  p.ticked(true, t0 + 5ms);
  EXPECT_EQ(p.due(false), t0 + Pacer::kTick);
  p.ticked(true, t0 + Pacer::kTick + 5ms);
  EXPECT_EQ(p.due(false), t0 + 2 * Pacer::kTick) << "a schedule of absolute times does not drift";
  EXPECT_FALSE(p.still());
}

TEST(Pacer, AStillWindowTicksSlowlyUntilInput) {
  const Clock::time_point t0{};
  Pacer p(t0);
  Clock::time_point now = t0;
  for (int i = 0; i < Pacer::kStillAfter - 1; i++) {
    p.ticked(false, now);
    now = p.due(false);
    ASSERT_FALSE(p.still()) << i;
  }
  p.ticked(false, now);  // a second without a new frame
  ASSERT_TRUE(p.still());
  EXPECT_EQ(p.due(false), now + Pacer::kStillTick);
  EXPECT_EQ(p.due(true), now + Pacer::kTick) << "input: the ordinary schedule";
  // After a long wait the schedule starts anew: input right after a tick
  // still waits one ordinary tick.
  now += Pacer::kStillTick;
  p.ticked(false, now);
  EXPECT_EQ(p.due(true), now + Pacer::kTick);
  EXPECT_EQ(p.due(false), now + Pacer::kStillTick);
  // A new frame ends the stillness at once.
  p.ticked(true, now + 1ms);
  EXPECT_FALSE(p.still());
  EXPECT_EQ(p.due(false), now + 2 * Pacer::kTick);
}

TEST(Pacer, FarBehindStartsANewScheduleWithoutCatchingUp) {
  const Clock::time_point t0{};
  Pacer p(t0);
  p.ticked(true, t0 + 2s);  // a blocking action
  EXPECT_EQ(p.due(false), t0 + 2s + Pacer::kTick);
  // A little behind: the next tick comes at once, on the old schedule.
  Pacer q(t0);
  q.ticked(true, t0 + 3 * Pacer::kTick);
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
  EXPECT_EQ(changedRows(ui::Image(), shown), std::make_pair(0, 9)) << "nothing shown yet";
  EXPECT_EQ(changedRows(filled(8, 9, 0xff000000), shown), std::make_pair(0, 9)) << "another size";
}

}  // namespace
}  // namespace recomp::shell
