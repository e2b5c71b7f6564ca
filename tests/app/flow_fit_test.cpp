// SPDX-License-Identifier: MIT
// Every text the flow makes fits, in every language: the scenes of the
// flow's own words (the room on the disk and its question, the question on
// closing, the step texts of a build's own, the removal in each phase with
// what a real plan says stays, its refusal and its stop, the failure with
// its reason), made by the flow in each catalog's language and in English,
// drawn at scales 1, 1.5 and 2 and checked as the screens' scenes are
// (tests/ui/fit_test.cpp). And the message line, one line at the foot of
// every screen (a size smaller where a language needs it), holds each of
// the flow's sentences that name no path whole.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/lang.h"
#include "flowtest.h"
#include "support/fit.h"
#include "ui/kittest.h"

namespace recomp::app {
namespace {

constexpr uint64_t kGB = uint64_t(1) << 30;

// A build folder with the game inside it, a log, and a shortcut the user
// has changed: a real plan says what goes and why the rest stays.
struct Tree {
  TempDir t;
  game::State st;
  Tree() {
    t.file("recomp/dravenhold-recomp/Dravenhold (recomp).sh", "play");
    t.file("recomp/dravenhold-recomp/game/System/Dravenhold.exe", "game");
    t.file("recomp/logs/dravenhold-recomp-2027-01-03.log", "log");
    st.root = base::paths::join({t.path(), "recomp"});
    st.game = base::paths::join({st.root, "dravenhold-recomp", "game"});
    st.shortcuts = {t.file("Desktop/dravenhold-recomp-dravenhold.desktop", "[Desktop Entry]\nExec=mine\n")};
  }
};

using Scenes = std::vector<std::pair<std::string, ui::View>>;

// The flow's scenes in the language in use.
Scenes flowScenes(const Tree& tree) {
  Scenes out;
  auto add = [&](const std::string& name, const Flow& flow, Snapshot s = {}) {
    out.emplace_back(name, flow.view(std::move(s)));
  };
  {
    Fixture f(kGame, {}, 3 * kGB);
    f.fx.room = base::Room{41 * kGB + kGB / 5 + 1, "D:"};
    f.flow.readRoom();
    add("start with the room free", f.flow);
    f.fx.room = base::Room{kGB + kGB / 5 + 1, "/media/me/a disk with a long name"};
    f.flow.readRoom();
    add("start with too little room", f.flow);
    f.flow.build();
    add("the question on the room", f.flow);
  }
  {
    Fixture f;
    f.flow.build();
    for (const char* text : {pipeline::kFirstStepText, pipeline::kSetupStepText, pipeline::kDurableStepText}) {
      Snapshot s;
      s.step = 11;
      s.steps = 11;
      s.stepText = base::tr(text);
      add(std::string("work: ") + text, f.flow, std::move(s));
    }
    f.flow.closeWindow();
    add("the question on closing", f.flow);
  }
  {
    Fixture f;
    f.fx.launchersInBuild = {kLauncher};
    f.flow.build();
    f.fx.launchersInBuild.clear();
    f.flow.buildEnded(Outcome::exited(0));
    add("failure: no launcher made", f.flow);
    f.flow.askRemove();
    add("removal from the failure screen, measuring", f.flow);
    RemovalPlan plan = planRemoval(manifest(), tree.st);
    EXPECT_FALSE(plan.gameKept.empty());
    // And a row of each kind this system's plan lacks here (the label is
    // the flow's).
    plan.items.push_back({RemovalKind::kSources, tree.st.root + "/tools", "tools", 180'300'000, ""});
    plan.items.push_back({RemovalKind::kArchives, "/home/me/.cache/tarnwick/archives/qorvane_dravenhold-recomp", "",
                          168'000'000, ""});
    plan.items.push_back({RemovalKind::kEntry, installEntryName(manifest()), "", 0, ""});
    f.flow.removalMeasured(plan);
    add("removal, the confirmation", f.flow);
    f.flow.remove();
    Snapshot s;
    s.removed = 1'600'000'000;
    s.toRemove = 3'100'000'000;
    add("removal, under way", f.flow, std::move(s));
    base::FileLock held;
    EXPECT_OK(held.acquire(base::paths::join({tree.st.root, pipeline::kLockName})));
    RemovalProgress progress;
    f.flow.removalEnded(removeBuild(manifest(), tree.st, progress));
    f.flow.removalMeasured(plan);
    add("removal, stopped by a build", f.flow);
    f.flow.keep();
  }
  {
    Fixture f;
    done(f);
    f.flow.askRemove();
    game::State relative = tree.st;
    relative.root = "recomp";
    f.flow.removalMeasured(planRemoval(manifest(), relative));
    add("removal, refused", f.flow);
  }
  return out;
}

// The sentences the message line shows that hold no path of the user's:
// each must fit the line whole.
std::vector<std::string> messages() {
  std::vector<std::string> out;
  auto said = [&](Fixture& f) { out.push_back(f.flow.message()); };
  for (desktop::ShortcutPlaces p :
       {desktop::ShortcutPlaces::kDesktop, desktop::ShortcutPlaces::kMenuAndDesktop,
        desktop::ShortcutPlaces::kMenuOnlyDesktopIsHome, desktop::ShortcutPlaces::kMenuOnly,
        desktop::ShortcutPlaces::kStartMenu}) {
    Fixture f("/games/dravenhold", {kLauncher});
    f.flow.makeShortcuts();
    f.flow.shortcutsMade({Error(), p});
    said(f);
  }
  Fixture interrupted("/games/dravenhold", {kLauncher});
  interrupted.fx.emptyLaunchers = {kLauncher};
  interrupted.flow.begin();
  said(interrupted);
  Fixture cancelled;
  cancelled.flow.build();
  cancelled.flow.cancel();
  said(cancelled);
  Fixture starting("/games/dravenhold", {kLauncher});
  starting.flow.begin();
  starting.flow.play(kLauncher);
  said(starting);
  Fixture removed;
  done(removed);
  removed.flow.askRemove();
  RemovalResult r;
  r.began = true;
  r.freed = 3'100'000'000;
  removed.flow.removalEnded(r);
  said(removed);
  return out;
}

class FlowFit : public ui::KitTest {};

TEST_F(FlowFit, EveryTextTheFlowMakesInEveryLanguage) {
  Tree tree;
  ui::NoActions none;
  std::vector<std::string> languages = base::catalogLanguages();
  languages.insert(languages.begin(), "");
  for (double k : {1.0, 1.5, 2.0}) {
    ui::Kit kit(ui::testFonts(), a->accent);
    kit.k = k;
    in.scale = k;
    img.resize(int(ui::LW * k), int(ui::LH * k));
    for (const std::string& lang : languages) {
      base::useLanguage(lang);
      const std::string named = lang.empty() ? "en" : lang;
      for (const auto& [name, v] : flowScenes(tree)) {
        kit.beginFrame(in);
        ui::drawFrame(kit, img, v, none);
        for (const std::string& fault : ui::fitFaults(kit.description))
          ADD_FAILURE() << named << ", k " << k << ", " << name << ": " << fault;
      }
      if (k != 1.0) continue;
      for (const std::string& m : messages()) {
        EXPECT_FALSE(m.empty()) << named;
        EXPECT_LE(kit.width(m, kit.fitSize(m, 14, 11, ui::FontKind::kRegular, 828), ui::FontKind::kRegular), 828)
            << named << ": the message line cuts " << m;
      }
    }
  }
  base::useLanguage("");
}

}  // namespace
}  // namespace recomp::app
