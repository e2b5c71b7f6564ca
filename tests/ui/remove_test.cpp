// SPDX-License-Identifier: MIT
// The removal's screen: what goes with its sizes in a group that screen
// readers read whole, what stays, "Remove" in the destructive colour and
// "Keep" on Escape, a reason as an alert, and the progress as a bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "base/files.h"
#include "screenstest.h"
#include "support/testutil.h"
#include "ui/png.h"

namespace recomp::ui {
namespace {

// Picks out the hits that carry a click action, in the order they were drawn, so the tests can
// index them as first and second button. An area drawn with a null action, such as a scrolling
// one, would otherwise shift those indices.
std::vector<Hit> buttons(const Kit& k) {
  std::vector<Hit> out;
  std::copy_if(k.nextHits.begin(), k.nextHits.end(), std::back_inserter(out), [](const Hit& h) { return bool(h.fn); });
  return out;
}

TEST_F(Screens, RemovalListsWhatGoesAndWhatStays) {
  const View v = removal(RemovePhase::kConfirm);
  draw(v);
  // Taken from the draw before the loop and compared only at the end, because the loop redraws the
  // same view at other scales.
  const std::vector<std::string> described = describedLines(a->description);
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(v, k);
    expectHeader(v);
    EXPECT_TRUE(shows("Remove the build?", 36, 120, 24, bold, ink));
    EXPECT_TRUE(shows("The build folder", 56, 228, 15, regular, ink));
    // Sizes are right-aligned: each ends at x 844, so its start is 844 less the measured width of
    // the text.
    EXPECT_TRUE(shows("2.9 GB", 844 - a->width("2.9 GB", 15, regular), 228, 15, regular, ink));
    // The first row sits at 188 + 40 = 228, five rows of 26 bring it to 358, and 4 + 14 more give
    // 376. A sixth row in the sample would move this line down.
    EXPECT_TRUE(shows("Your game folder is not touched.", 36, 188 + 40 + 26 * 5 + 4 + 14, 14, regular, dim));
    EXPECT_EQ(centre(remove::kRemove), kDanger);
    EXPECT_EQ(centre(remove::kKeep), edge);
    const std::vector<Hit> b = buttons(*a);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].r, remove::kKeep.area());
    EXPECT_EQ(b[1].r, remove::kRemove.area());
    acts.calls.clear();
    b[0].fn();
    b[1].fn();
    EXPECT_EQ(acts.calls, (std::vector<std::string>{"keep", "remove"}));
    // nextEscape indexes nextHits, not the filtered list. Index 0 means Keep in both only as long
    // as nothing without an action is drawn before it.
    EXPECT_EQ(a->nextEscape, std::optional<size_t>(0)) << "Escape keeps the build";
  }
  // A screen reader reads the list as one group, each row whole.
  const std::vector<std::string> want = {
      "text Dravenhold",
      "text Recompiled for your computer, from your own copy of the game",
      "text v0.1.0",
      "text Remove the build?",
      "text This takes away, from this computer:",
      "group What goes",
      "  text The build folder",
      "  text " + kRepo,
      "  text 2.9 GB",
      "  text A source folder",
      "  text /home/me/recomp/tools",
      "  text 180.3 MB",
      "  text Its build logs",
      "  text /home/me/recomp/logs",
      "  text 48.1 KB",
      "  text A shortcut",
      "  text /home/me/Desktop/dravenhold-recomp-dravenhold-recomp.desktop",
      "  text 4.1 KB",
      "  text Its kept archives",
      "  text /home/me/.cache/tarnwick/archives/qorvane_dravenhold-recomp",
      "  text 168.0 MB",
      "text Your game folder is not touched.",
      "button Keep [focusable]",
      "button Remove [focusable]",
  };
  // The whole list is compared, so order, wording and grouping all count; two leading spaces mark
  // a line inside the group.
  EXPECT_EQ(described, want);
}

TEST_F(Screens, RemovalWhileMeasuringRefusedOrStopped) {
  struct Case {
    const char* what;
    View v;
    std::string says;  // the line under the title
  } cases[] = {
      {"measuring", removal(RemovePhase::kMeasuring), "Looking at what the build takes\u2026"},
      {"nothing left", with(removal(RemovePhase::kConfirm),
                            [](View& v) {
                              // The rows and canRemove are separate fields of the view, so an
                              // emptied list has to be paired with canRemove set to false here.
                              v.remove.rows.clear();
                              v.remove.canRemove = false;
                            }),
       "Nothing of this build is left to remove."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    draw(c.v);
    EXPECT_TRUE(shows(c.says, 36, 160, 15, regular, dim));
    EXPECT_EQ(centre(remove::kRemove), panel) << "nothing to remove yet";
    // The confirmation has two clickable areas; one left means that Remove is not merely painted
    // as disabled but takes no click either.
    EXPECT_EQ(buttons(*a).size(), 1u);
  }
  // A reason is an alert, said at once; the list below it is what is left.
  const std::string why = "Could not remove /home/me/recomp/dravenhold-recomp/game.exe: it is in use.";
  // The reason replaces the grey line under the title: same place, but size 16 instead of 15 and
  // in the colour for errors.
  draw(with(removal(RemovePhase::kConfirm), [&](View& v) { v.remove.reason = why; }));
  const std::vector<std::string> lines = describedLines(a->description);
  EXPECT_TRUE(shows(why, 36, 160, 16, regular, bad));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "alert " + why), lines.end());
  EXPECT_EQ(centre(remove::kRemove), kDanger) << "removing again finishes";
}

TEST_F(Screens, RemovalShowsItsProgress) {
  View v = removal(RemovePhase::kRemoving);
  // Half done, so the fill ends in the middle of the bar: the probe at a quarter of its width is
  // filled and the one at three quarters is not. The text is set separately, and 1.5 of 3.1 is
  // only roughly a half.
  v.remove.done = 0.5;
  v.remove.progress = "1.5 GB of 3.1 GB";
  draw(v);
  const std::vector<std::string> lines = describedLines(a->description);
  EXPECT_TRUE(shows("Removing the build", 36, 120, 24, bold, ink));
  EXPECT_EQ(at(remove::kBar.x + remove::kBar.w * 0.25, remove::kBar.y + 7), a->accent);
  EXPECT_EQ(at(remove::kBar.x + remove::kBar.w * 0.75, remove::kBar.y + 7), panel);
  EXPECT_TRUE(buttons(*a).empty()) << "a removal under way is not stopped half-way by a click";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "progress = 1.5 GB of 3.1 GB"), lines.end());
}

// The README's docs/remove.png: the confirmation of a build whose game
// folder lies inside it.
//   REMOVE_PNG=docs/remove.png build/tests/ui/ui_tests --gtest_filter=Screens.RemovalPicture
TEST_F(Screens, RemovalPicture) {
  View v = removal(RemovePhase::kConfirm);
  // The sample has five rows; index 4 puts the second shortcut right after the first and before
  // the kept archives.
  v.remove.rows.insert(v.remove.rows.begin() + 4,
                       {"A shortcut", "/home/me/.local/share/applications/dravenhold-recomp-dravenhold-recomp.desktop",
                        "4.1 KB"});
  v.remove.stays.push_back("Your game folder " + kRepo + "/game is inside the build folder: it stays.");
  draw(v);
  TempDir t;
  // Without REMOVE_PNG the picture goes to a temporary folder, so an ordinary run does not touch
  // the docs.
  const std::string out = envValue("REMOVE_PNG").value_or(t.path() + "/remove.png");
  ASSERT_OK(base::writeFile(out, encodePng(img), 0644));
  EXPECT_EQ(centre(remove::kRemove), kDanger);
}

TEST_F(Screens, RemovalCountsTheRowsItHasNoRoomFor) {
  View v = removal(RemovePhase::kConfirm);
  // Five sample rows and these six make eleven. Seven are drawn and the note takes the eighth
  // place, at 228 + 26 * 7 = 410, counting the other four.
  for (int i = 0; i < 6; i++) v.remove.rows.push_back({"A shortcut", "/s/" + std::to_string(i), "1 KB"});
  draw(v);
  EXPECT_TRUE(shows("And 4 more.", 56, 188 + 40 + 26 * 7, 15, regular, dim));
  EXPECT_EQ(centre(remove::kRemove), kDanger);
}

}  // namespace
}  // namespace recomp::ui
