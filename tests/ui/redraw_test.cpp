// SPDX-License-Identifier: MIT
// While a build runs, most frames differ from the last only in the bar's
// highlight, and the frame is drawn again only in the rows around the bar.
#include <gtest/gtest.h>

#include "kittest.h"
#include "ui/layout.h"
#include "ui/screens.h"

namespace {

using namespace recomp;
using namespace recomp::ui;

View workView(int64_t step, int64_t frame) {
  View v;
  v.screen = Screen::kWork;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  v.msg = "a message line";
  v.step = step;
  v.steps = 11;
  v.stepText = "Vostrel: finding every function";
  v.elapsed = "12m34s";
  v.frame = frame;
  v.details = true;
  for (int i = 0; i < 14; i++) v.output.lines.push_back("output line " + std::to_string(i));
  v.output.end = 14;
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
      drawFrame(*a, img, workView(step, 84), act);
      for (int64_t frame = 85; frame <= 92; frame++) {
        const auto [top, bottom] = barRows(k);
        {
          RowClip clip(img, top, bottom);
          a->beginFrame(in);
          drawFrame(*a, img, workView(step, frame), act);
        }
        Image whole;
        whole.resize(img.w, img.h);
        a->beginFrame(in);
        drawFrame(*a, whole, workView(step, frame), act);
        ASSERT_EQ(img.px, whole.px) << "step " << step << ", k " << k << ", frame " << frame;
      }
    }
  }
}

}  // namespace
