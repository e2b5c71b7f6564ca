// SPDX-License-Identifier: MIT
// While a build runs, most frames differ from the last only in the bar's
// highlight, and one a second in the time so far too; the frame is drawn
// again only in the rows around the bar, and the clock line's.
#include <gtest/gtest.h>

#include "kittest.h"
#include "ui/layout.h"
#include "ui/screens.h"

namespace {

using namespace recomp;
using namespace recomp::ui;

View workView(int64_t step, int64_t frame, const std::string& elapsed = "12m34s") {
  View v;
  v.screen = Screen::kWork;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  v.msg = "a message line";
  v.step = step;
  v.steps = 11;
  v.stepText = "Vostrel: finding every function";
  v.elapsed = elapsed;
  v.frame = frame;
  v.details = true;
  for (int i = 0; i < 14; i++) v.lastLines.push_back("output line " + std::to_string(i));
  return v;
}

using BarRedraw = KitTest;

TEST_F(BarRedraw, GivesTheWholeFrame) {
  NoActions act;
  // A short fill, and one so long that the highlight runs past the bar's end;
  // the frames pass the highlight's jump back to the left at 90.
  for (int64_t step : {1, 11}) {
    for (double k : {1.0, 1.25, 1.5, 2.0, 2.25}) {
      setScale(k);
      a->beginFrame(in);
      img.resize(int(LW * k), int(LH * k));
      auto clock = [](int64_t frame) { return "12m" + std::to_string(frame / 2 % 60) + "s"; };
      drawFrame(*a, img, workView(step, 84, clock(84)), act);
      for (int64_t frame = 85; frame <= 92; frame++) {
        // Even frames come a second later: the clock's rows too.
        const std::string elapsed = clock(frame);
        auto [top, bottom] = barRows(k);
        if (frame % 2 == 0) top = std::min(top, clockRows(k).first), bottom = std::max(bottom, clockRows(k).second);
        {
          RowClip clip(img, top, bottom);
          a->beginFrame(in);
          drawFrame(*a, img, workView(step, frame, elapsed), act);
        }
        Image whole;
        whole.resize(img.w, img.h);
        a->beginFrame(in);
        drawFrame(*a, whole, workView(step, frame, elapsed), act);
        ASSERT_EQ(img.px, whole.px) << "step " << step << ", k " << k << ", frame " << frame;
      }
    }
  }
}

}  // namespace
