// SPDX-License-Identifier: MIT
// The work screen's two levels: the setup's step, a tool's count beneath
// it, and the bar within the step's share; what is drawn and what a screen
// reader is told.
#include <gtest/gtest.h>

#include "base/files.h"
#include "kittest.h"
#include "ui/layout.h"
#include "ui/png.h"

namespace recomp::ui {
namespace {

View twoLevels() {
  View v;
  v.screen = Screen::kWork;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  v.step = 3;
  v.steps = 4;
  v.stepText = "Building SDL";
  v.toolStep = 156;
  v.toolSteps = 683;
  v.toolText = "Building C object CMakeFiles/SDL3-shared.dir/src/video/SDL_video.c.o";
  v.stepDone = 155.0 / 683;
  v.elapsed = "4m12s";
  return v;
}

class Steps : public KitTest {
 protected:
  NoActions none;
  void draw(const View& v, double k = 1) {
    setScale(k);
    img.resize(int(LW * k), int(LH * k));
    a->beginFrame(in);
    drawFrame(*a, img, v, none);
  }
  const Element* find(Role r, const std::string& name = "") const {
    for (const Element& e : a->description.elements)
      if (e.role == r && (name.empty() || e.name == name)) return &e;
    return nullptr;
  }
};

// The picture of it, for a look:
//   WORK_STEPS_PNG=/tmp/work-steps.png build/tests/ui/ui_tests --gtest_filter=Steps.*
TEST_F(Steps, AToolsCountShowsBeneathTheStepAndMovesTheBarWithinItsShare) {
  const layout::Box bar = layout::work::kBar;
  const double y = bar.y + bar.h / 2;
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    View v = twoLevels();
    v.frame = 90;  // the highlight at the left end
    draw(v, k);
    const Element* step = find(Role::kStaticText, "Step 3 of 4:  Building SDL");
    const Element* tool = find(Role::kStaticText, "156 of 683: " + v.toolText);
    ASSERT_TRUE(step && tool);
    // Beneath the step, both above the bar, neither overlapping.
    EXPECT_LE(step->bounds.y + step->bounds.h, tool->bounds.y + 1);
    EXPECT_LE(tool->bounds.y + tool->bounds.h, bar.y);
    EXPECT_GT(step->bounds.y, 150);
    const Element* meter = find(Role::kProgressBar);
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->value, "Step 3 of 4, 156 of 683");
    // Step 3 of 4 spans half to three quarters of the bar.
    const double share = (2 + 155.0 / 683) / 4;
    EXPECT_DOUBLE_EQ(meter->level, share);
    EXPECT_EQ(at(bar.x + share * bar.w - 4, y), a->accent);
    EXPECT_EQ(at(bar.x + share * bar.w + 4, y), panel);
    // The tool's line is drawn in the dim ink: some of its pixels are.
    bool inked = false;
    for (double x = 36; x < 120 && !inked; x += 0.5)
      for (double ty = tool->bounds.y; ty < tool->bounds.y + tool->bounds.h && !inked; ty += 0.5)
        inked = at(x, ty) == dim;
    EXPECT_TRUE(inked);
  }
  if (std::optional<std::string> out = envValue("WORK_STEPS_PNG")) {
    draw(twoLevels());
    ASSERT_OK(base::writeFile(*out, encodePng(img), 0644));
  }
}

TEST_F(Steps, OneLevelIsDrawnAsBefore) {
  View v = twoLevels();
  v.toolStep = v.toolSteps = 0;
  v.toolText.clear();
  v.stepDone = 0;
  draw(v);
  const Element* step = find(Role::kStaticText, "Step 3 of 4:  Building SDL");
  ASSERT_TRUE(step);
  EXPECT_EQ(step->bounds.y, 162);
  EXPECT_EQ(find(Role::kProgressBar)->value, "Step 3 of 4");
  EXPECT_DOUBLE_EQ(find(Role::kProgressBar)->level, 0.5);
  // The step's share alone, as when the tool's count has ended within it.
  v.stepDone = 0.4;
  draw(v);
  EXPECT_DOUBLE_EQ(find(Role::kProgressBar)->level, 0.6);
}

TEST(StepValues, ToolLabelAndValue) {
  EXPECT_EQ(toolLabel(0, 0, "x"), "");
  EXPECT_EQ(toolLabel(156, 683, "Building C object a.o"), "156 of 683: Building C object a.o");
  EXPECT_EQ(stepValue(3, 4), "Step 3 of 4");
  EXPECT_EQ(stepValue(3, 4, 156, 683), "Step 3 of 4, 156 of 683");
  EXPECT_EQ(stepValue(0, 0, 1, 2), "");
  EXPECT_DOUBLE_EQ(progress(3, 4, 1), 0.75);
  EXPECT_DOUBLE_EQ(progress(1, 4, 0.04), 0.02);  // the floor holds
}

}  // namespace
}  // namespace recomp::ui
