// SPDX-License-Identifier: MIT
// Every text fits, in every language: the screens' scenes (and the header
// with a newer release's button) drawn in each catalog's language and in
// English, at scales 1, 1.5 and 2, with the texts the flow would give them
// in that language; a text that leaves its room or the window's column, a
// label too wide for its button, or two things that overlap fail the test,
// named with the language, the scale and the scene. The six screenshots are
// checked the same way in tests/app/shots_fit_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/embedded.h"
#include "base/json.h"
#include "base/lang.h"
#include "base/numbers.h"
#include "screenstest.h"
#include "support/fit.h"

namespace recomp::ui {
namespace {

// A question over the screen it is asked from (questions_test.cpp).
View asking(Ask which) {
  View v = which == Ask::kClose ? work(false) : start(true);
  v.ask = which;
  v.question = which == Ask::kClose ? "A build is running. Stop it and close?"
                                    : "The build needs about 3.0 GB and 1.2 GB is free on D:. Build anyway?";
  return v;
}

// The scenes of the screens' tests (screens_test.cpp, remove_test.cpp,
// questions_test.cpp): every screen, with and without the game, the room on
// the disk and its warning, the details, a tool's count, a log, an error
// line and the last build still ending; the removal in each of its phases,
// and both questions.
std::vector<std::pair<const char*, View>> screensScenes() {
  return {
      {"start with the room free", with(start(true), [](View& v) { v.room = "41.2 GB free"; })},
      {"start with too little room", with(start(true), [](View& v) {
         v.room = "Only 1.2 GB free: the build needs about 3.0 GB";
         v.roomShort = true;
       })},
      {"work with a tool's count", with(work(false), [](View& v) {
         v.toolStep = 156;
         v.toolSteps = 683;
         v.toolText = "Building C object src/CMakeFiles/vostrel.dir/functions.c.o";
       })},
      {"removal, measuring", removal(RemovePhase::kMeasuring)},
      {"removal, the confirmation", removal(RemovePhase::kConfirm)},
      {"removal, more rows than room", with(removal(RemovePhase::kConfirm), [](View& v) {
         for (int i = 0; i < 6; i++) v.remove.rows.push_back({"A shortcut", "/s/" + std::to_string(i), "1.0 KB"});
       })},
      {"removal, nothing left", with(removal(RemovePhase::kConfirm), [](View& v) {
         v.remove.rows.clear();
         v.remove.canRemove = false;
       })},
      {"removal, stopped", with(removal(RemovePhase::kConfirm), [](View& v) {
         v.remove.reason = "Could not remove " + kRepo + "/game.exe: it is in use.";
       })},
      {"removal, under way", removal(RemovePhase::kRemoving)},
      {"the question on closing", asking(Ask::kClose)},
      {"the question on the room", asking(Ask::kRoom)},
      {"start, the game found", start(true)},
      {"start, the game not found", start(false)},
      {"start while the last build ends", with(start(true), [](View& v) { v.building = true; })},
      {"work", work(false)},
      {"work with details", work(true)},
      {"done", done()},
      {"failure without a log", fail(false)},
      {"failure with a log", fail(true)},
      {"failure with an error line", with(fail(true), [](View& v) { v.output.firstError = 3; })},
      {"failure while the last build ends", with(fail(true), [](View& v) { v.building = true; })},
      // A message there (the log could not be opened) stands above the buttons.
      {"failure with a message", with(fail(true), [](View& v) {
         v.msg = "Could not open /home/me/recomp/logs/dravenhold-recomp-20270103-183803.log: xdg-open ended with exit status 4";
       })},
  };
}

// The manifest's note in the language in use, as the start screen shows it.
std::string embeddedNote() {
  nlohmann::json j;
  EXPECT_OK(base::parseJson(std::string(app::embeddedManifest().text()), j));
  const std::string& lang = base::language();
  if (!lang.empty() && j["translations"].contains(lang)) return j["translations"][lang]["note"]["default"];
  return j["note"]["default"];
}

// The scenes with the texts the flow makes in the language in use.
std::vector<std::pair<std::string, View>> scenes() {
  std::vector<std::pair<std::string, View>> out;
  for (auto& [name, v] : screensScenes()) {
    if (v.screen == Screen::kStart) {
      v.found = base::tr("Found on this computer");
      v.note = embeddedNote();
    }
    if (v.screen == Screen::kWork) v.elapsed = base::localDuration(754);
    if (v.screen == Screen::kDone) v.rebuild = rebuildLabel("another commit", "this one");  // the longer label
    if (v.screen == Screen::kFail)
      v.reason = base::tr("{folder} can be changed by other users of this computer. Choose a folder of your own.",
                          {{"folder", kRepo}});
    out.emplace_back(name, std::move(v));
  }
  out.emplace_back("start with a newer release", with(start(true), [](View& v) {
                     v.newTag = "v10.20.30";
                     v.found = base::tr("The folder you chose before");
                     v.note = embeddedNote();
                   }));
  return out;
}

class Fit : public KitTest {};

TEST_F(Fit, EveryTextOfEverySceneInEveryLanguage) {
  NoActions none;
  std::vector<std::string> languages = base::catalogLanguages();
  languages.insert(languages.begin(), "");
  // One kit per scale: its faces and glyphs serve every language.
  for (double k : {1.0, 1.5, 2.0}) {
    Kit kit(testFonts(), a->accent);
    kit.k = k;
    in.scale = k;
    img.resize(int(LW * k), int(LH * k));
    for (const std::string& lang : languages) {
      base::useLanguage(lang);
      for (const auto& [name, v] : scenes()) {
        kit.beginFrame(in);
        drawFrame(kit, img, v, none);
        for (const std::string& fault : fitFaults(kit.description))
          ADD_FAILURE() << (lang.empty() ? "en" : lang) << ", k " << k << ", " << name << ": " << fault;
      }
    }
  }
  base::useLanguage("");
}

// The checks themselves find what they are for.
TEST(FitFaults, FindTextsThatDoNotFit) {
  auto text = [](std::string name, Box b, std::optional<Box> room = std::nullopt) {
    Element e;
    e.name = std::move(name);
    e.bounds = b;
    e.room = room;
    return e;
  };
  Description fine;
  fine.elements = {text("a", {36, 10, 100, 20}, Box{36, 10, 200, 30}), text("b", {36, 40, 100, 20})};
  EXPECT_TRUE(fitFaults(fine).empty());
  Description d;
  d.elements = {text("wide", {36, 10, 300, 20}, Box{36, 10, 200, 30}), text("over", {100, 20, 100, 20}),
                text("out", {800, 100, 100, 20})};
  Element button;
  button.role = Role::kButton;
  button.name = "Press me";
  button.bounds = {600, 500, 100, 40};
  button.ink = Box{598, 510, 104, 20};
  d.elements.push_back(button);
  const std::vector<std::string> faults = fitFaults(d);
  auto has = [&](const std::string& part) {
    for (const std::string& f : faults)
      if (f.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("\"wide\" [36.0,10.0 300.0x20.0] leaves its room")) << testing::PrintToString(faults);
  EXPECT_TRUE(has("\"wide\" [36.0,10.0 300.0x20.0] overlaps \"over\""));
  EXPECT_TRUE(has("\"out\" [800.0,100.0 100.0x20.0] leaves the window's column"));
  EXPECT_TRUE(has("the label of \"Press me\""));
}

}  // namespace
}  // namespace recomp::ui
