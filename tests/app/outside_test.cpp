// SPDX-License-Identifier: MIT
// What the flow shows outside the window, against the fake Effects: the
// taskbar's bar as the work screen's, the red of a failure, the computer
// held awake from a build's start to its end whatever the end, and the
// words of a success or a failure, each end counted once.
#include <gtest/gtest.h>

#include "flowtest.h"
#include "ui/screens.h"

namespace recomp::app {
namespace {

using Bar = ui::Outside::Bar;

TEST(Outside, ThroughABuildAndItsEnds) {
  Fixture f;
  f.fx.launchersInBuild = {kLauncher};
  ui::Outside o = f.flow.outside(f.flow.view({}));
  EXPECT_EQ(o.bar, Bar::kNone);
  EXPECT_FALSE(o.building);
  EXPECT_EQ(o.ended, 0u);

  f.flow.build();
  o = f.flow.outside(f.flow.view({}));
  EXPECT_EQ(o.bar, Bar::kBusy) << "before the first step";
  EXPECT_TRUE(o.building);
  EXPECT_EQ(o.who, "Dravenhold installer");
  EXPECT_EQ(o.why, "A build is running");
  EXPECT_EQ(o.shutdownReason, "A build of Dravenhold is running");
  Snapshot s;
  s.step = 4;
  s.steps = 11;
  const ui::View v = f.flow.view(std::move(s));
  o = f.flow.outside(v);
  EXPECT_EQ(o.bar, Bar::kShare);
  EXPECT_EQ(o.share, ui::progress(4, 11)) << "the bar's own share";

  f.flow.buildEnded(Outcome::exited(0));
  o = f.flow.outside(f.flow.view({}));
  EXPECT_EQ(o.bar, Bar::kNone);
  EXPECT_FALSE(o.building);
  EXPECT_EQ(o.ended, 1u);
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(o.title, "Dravenhold recomp installer");
  EXPECT_EQ(o.text, "Dravenhold is built. Press Play to start it.");

  f.flow.showStart();
  f.flow.build();
  f.flow.buildEnded(Outcome::exited(2));
  Snapshot failed;
  failed.reason = "Missing tools";
  o = f.flow.outside(f.flow.view(std::move(failed)));
  EXPECT_EQ(o.bar, Bar::kFailed);
  EXPECT_FALSE(o.building);
  EXPECT_EQ(o.ended, 2u);
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(o.text, "The build stopped: Missing tools");

  f.flow.build();
  f.flow.cancel();
  EXPECT_TRUE(f.flow.outside(f.flow.view({})).building) << "until the cancelled build has ended";
  f.flow.buildEnded(Outcome::cancelled());
  o = f.flow.outside(f.flow.view({}));
  EXPECT_EQ(o.bar, Bar::kNone);
  EXPECT_FALSE(o.building);
  EXPECT_EQ(o.ended, 2u) << "a cancel is no news";
}

}  // namespace
}  // namespace recomp::app
