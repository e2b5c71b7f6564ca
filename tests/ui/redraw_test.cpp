// SPDX-License-Identifier: MIT
// While a build runs, most frames differ from the last only in the bar's
// highlight, and one a second in the time so far too; the frame is drawn
// again only in the rows around the bar, and the clock line's.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "kittest.h"
#include "ui/layout.h"
#include "ui/screens.h"

namespace {

using namespace recomp;
using namespace recomp::ui;

View workView(int64_t step, double stepDone, int64_t frame, const std::string& elapsed = "12m34s") {
  View v;
  v.screen = Screen::kWork;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  v.msg = "a message line";
  v.step = step;
  v.steps = 11;
  v.stepDone = stepDone;  // a tool's count within the step moves the fill on
  v.stepText = "Vostrel: finding every function";
  v.elapsed = elapsed;
  v.frame = frame;
  v.details = true;
  for (int i = 0; i < 14; i++) v.output.lines.push_back("output line " + std::to_string(i));
  v.output.end = 14;
  return v;
}

using BarRedraw = KitTest;

TEST_F(BarRedraw, GivesTheWholeFrame) {
  NoActions act;
  // A short fill, one so long that the highlight runs past the bar's end, and
  // one that a tool's count has taken part of the way through its step; the
  // frames pass the highlight's jump back to the left at 90.
  for (const auto& [step, stepDone] : {std::pair<int64_t, double>{1, 0}, {11, 0}, {5, 0.6}}) {
    for (double k : {1.0, 1.25, 1.5, 2.0, 2.25}) {
      setScale(k);
      a->beginFrame(in);
      img.resize(int(LW * k), int(LH * k));
      auto clock = [](int64_t frame) { return "12m" + std::to_string(frame / 4 % 60) + "s"; };
      View last = workView(step, stepDone, 84, clock(84));
      drawFrame(*a, img, last, act);
      for (int64_t frame = 85; frame <= 92; frame++) {
        // Most frames move the highlight alone, over its jump back at 90
        // too: the pixels around it. Every fourth comes a second later: the
        // bar's rows and the clock's.
        const std::string elapsed = clock(frame);
        const View next = workView(step, stepDone, frame, elapsed);
        {
          const auto [top, bottom] = barRows(k);
          const IRect around = barChange(k, last, next);
          std::optional<Clip> clip;
          if (frame % 4) {
            clip.emplace(img, int(around.minX), int(around.minY), int(around.maxX), int(around.maxY));
          } else {
            clip.emplace(img, std::min(top, clockRows(k).first), std::max(bottom, clockRows(k).second));
          }
          a->beginFrame(in);
          drawFrame(*a, img, next, act);
        }
        last = next;
        Image whole;
        whole.resize(img.w, img.h);
        a->beginFrame(in);
        drawFrame(*a, whole, workView(step, stepDone, frame, elapsed), act);
        ASSERT_EQ(img.px, whole.px) << "step " << step << ", k " << k << ", frame " << frame;
      }
    }
  }
}

}  // namespace
