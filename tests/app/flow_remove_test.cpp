// SPDX-License-Identifier: MIT
// The flow of a removal: "Remove…" measures first, "Remove" only once there
// is something to remove, "Keep" goes back, and the outcome changes the
// state, the screen and the message.
#include <gtest/gtest.h>

#include "flowtest.h"

namespace recomp::app {
namespace {

using ui::RemovePhase;

// What a measurement finds for the sample build: the build folder, a
// shortcut, a shortcut the user changed, and the game kept inside.
RemovalPlan samplePlan() {
  RemovalPlan p;
  // Sizes are in bytes and shown in decimal units: 3100000000 becomes "3.1 GB", 4096 "4.1 KB" and
  // 0 no text. An item with a sentence in its last field is one that stays: it gets no row on the
  // screen, and its sentence is listed under stays.
  p.items = {{RemovalKind::kBuildFolder, kRepo, "dravenhold-recomp", 3100000000, ""},
             {RemovalKind::kShortcut, "/desk/d.desktop", "", 4096, ""},
             {RemovalKind::kShortcut, "/desk/mine.desktop", "", 0, "/desk/mine.desktop stays: it no longer starts this build."},
             {RemovalKind::kEntry, "Dravenhold (recomp)", "", 0, ""}};
  p.gameKept = "Your game folder " + kRepo + "/game is inside the build folder: it stays.";
  return p;
}

// asked, measured and removing each run the step before and add one, so a case can begin at
// whichever phase it needs. This one stops with the measurement asked for and not yet answered.
void asked(Fixture& f) {
  done(f);
  f.flow.askRemove();
}
void measured(Fixture& f) {
  asked(f);
  f.flow.removalMeasured(samplePlan());
}
void removing(Fixture& f) {
  measured(f);
  f.flow.remove();
}

const std::string kMeasure = "measureRemoval root=" + kRoot;

// The calls in a row are those of the event alone: "Remove once measured" lists startRemoval but
// not the measureRemoval its setup caused. A build pressed during a removal still has the game
// folder checked, and then neither saves nor starts.
TEST(FlowRemove, Events) {
  RemovalResult removed;
  removed.began = true;
  removed.freed = 3100000000;
  // Both removals had begun, so both save the state without a built commit. The stopped one also
  // has an error, which sends the flow back to measuring, and the shortcuts it left are the ones
  // the saved state lists.
  RemovalResult stopped = removed;
  stopped.error = Error::of("Could not remove " + kRepo + "/game.exe: it is in use.");
  stopped.shortcutsLeft = {"/desk/d.desktop"};
  RemovalPlan refused;
  refused.refused = base::Message::verbatim("/home/me is your home folder: nothing in it is removed.");
  runCases({
      {"Remove… on the done screen measures first", done, [](Flow& f) { f.askRemove(); }, Screen::kRemove, "",
       {kMeasure}},
      {"Remove… on the failure screen", failed, [](Flow& f) { f.askRemove(); }, Screen::kRemove, "", {kMeasure}},
      {"Remove… while a build runs does nothing", building, [](Flow& f) { f.askRemove(); }, Screen::kWork, "", {}},
      {"Remove while measuring does nothing", asked, [](Flow& f) { f.remove(); }, Screen::kRemove, "", {}},
      {"Remove once measured", measured, [](Flow& f) { f.remove(); }, Screen::kRemove, "",
       {"startRemoval root=" + kRoot}},
      {"Remove twice removes once", removing, [](Flow& f) { f.remove(); }, Screen::kRemove, "", {}},
      {"Remove with nothing allowed", [&](Fixture& f) {
         asked(f);
         f.flow.removalMeasured(refused);
       },
       [](Flow& f) { f.remove(); }, Screen::kRemove, "", {}},
      {"Keep goes back", measured, [](Flow& f) { f.keep(); }, Screen::kDone, "", {}},
      {"Keep while removing does nothing", removing, [](Flow& f) { f.keep(); }, Screen::kRemove, "", {}},
      {"no build while removing", removing, [](Flow& f) { f.build(); }, Screen::kRemove, "", {"isGame " + kGame}},
      {"removed: the start screen says how much was freed", removing,
       [&](Flow& f) { f.removalEnded(removed); }, Screen::kStart, "Removed. 3.1 GB freed.",
       {"save root=" + kRoot + " game=" + kGame + " built=", "findLaunchers " + kRoot}},
      {"stopped half-way: measured anew", removing, [&](Flow& f) { f.removalEnded(stopped); }, Screen::kRemove, "",
       {"save root=" + kRoot + " game=" + kGame + " built= shortcuts=/desk/d.desktop", "findLaunchers " + kRoot,
        kMeasure}},
  });
}

TEST(FlowRemove, TheScreenShowsWhatGoesAndWhatStays) {
  Fixture f;
  measured(f);
  ui::View v = f.flow.view({});
  ASSERT_EQ(v.screen, Screen::kRemove);
  EXPECT_EQ(v.remove.phase, RemovePhase::kConfirm);
  const std::vector<ui::RemoveRow> rows = {{"The build folder", kRepo, "3.1 GB"},
                                           {"A shortcut", "/desk/d.desktop", "4.1 KB"},
                                           {"Its entry in Apps & features", "Dravenhold (recomp)", ""}};
  EXPECT_EQ(v.remove.rows, rows);
  // The order matters: the sentence about the game folder, the plan's gameKept, then the reasons
  // of the items that stay.
  const std::vector<std::string> stays = {"Your game folder is not touched.", samplePlan().gameKept,
                                          "/desk/mine.desktop stays: it no longer starts this build."};
  EXPECT_EQ(v.remove.stays, stays);
  EXPECT_TRUE(v.remove.canRemove);
  EXPECT_EQ(v.remove.reason, "");

  // Removing: the progress from the snapshot.
  f.flow.remove();
  // 1550000000 of 3100000000 bytes is 0.5 of the way, and 1.55 GB is shown rounded as 1.6 GB.
  Snapshot s;
  s.removed = 1550000000;
  s.toRemove = 3100000000;
  v = f.flow.view(std::move(s));
  EXPECT_EQ(v.remove.phase, RemovePhase::kRemoving);
  EXPECT_DOUBLE_EQ(v.remove.done, 0.5);
  EXPECT_EQ(v.remove.progress, "1.6 GB of 3.1 GB");

  // Stopped: the reason stays over what is measured anew.
  RemovalResult r;
  r.began = true;
  r.error = Error::of("Could not remove x: in use.");
  f.flow.removalEnded(r);
  // The failure starts a new measurement by itself, so a plan has to be fed in again before the
  // removal can be confirmed once more.
  EXPECT_EQ(f.flow.view({}).remove.phase, RemovePhase::kMeasuring);
  f.flow.removalMeasured(samplePlan());
  v = f.flow.view({});
  EXPECT_EQ(v.remove.reason, "Could not remove x: in use.");
  EXPECT_TRUE(v.remove.canRemove);
  // Keep: the done screen is gone with the launchers.
  f.fx.launchersInBuild.clear();
  // removalEnded looks for the launchers again, which is why the fake's list is emptied before it.
  // With none found, keep() has no done screen to return to and lands on the start screen.
  f.flow.removalEnded(r);
  f.flow.removalMeasured(samplePlan());
  f.flow.keep();
  EXPECT_EQ(f.flow.screen(), Screen::kStart);
}

// The refused plan carries no items, so the screen has no rows, and its sentence takes the place
// where a failed removal puts its error.
TEST(FlowRemove, ARefusalIsTheReason) {
  Fixture f;
  asked(f);
  RemovalPlan refused;
  refused.refused = base::Message::verbatim("/ is the root of a disk: nothing in it is removed.");
  f.flow.removalMeasured(refused);
  const ui::View v = f.flow.view({});
  EXPECT_EQ(v.remove.reason, refused.refused.shown());
  EXPECT_FALSE(v.remove.canRemove);
  EXPECT_TRUE(v.remove.rows.empty());
  // An answer that comes after Keep changes nothing.
  f.flow.keep();
  f.flow.removalMeasured(samplePlan());
  EXPECT_EQ(f.flow.screen(), Screen::kDone);
}

}  // namespace
}  // namespace recomp::app
