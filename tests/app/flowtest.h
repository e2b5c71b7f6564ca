// SPDX-License-Identifier: MIT
// What the flow's tests share: a fake Effects that answers from a script
// and writes every request down, a flow after start-up, and a table of
// events from given states.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/flow.h"
#include "base/paths.h"
#include "game/buildinfo.h"
#include "pipeline/build.h"
#include "support/testutil.h"

namespace recomp::app {
namespace {

using game::kCommit;
using pipeline::Outcome;
using ui::Screen;
using Calls = std::vector<std::string>;

// Answers from a script, and every request written down in order.
class FakeEffects final : public Effects {
 public:
  std::set<std::string> games{"/games/dravenhold"};   // folders that pass the file test
  std::vector<std::string> launchersInBuild;        // what findLaunchers finds
  std::set<std::string> emptyLaunchers;             // those of them without bytes
  std::string refused;                               // why findLaunchers offers none
  bool buildRefused = false;
  Error noDialog, playFails;
  Calls calls;

  bool isGame(const std::string& dir) override {
    calls.push_back("isGame " + dir);
    return games.count(dir) > 0;
  }
  game::Launchers findLaunchers(const std::string& root) override {
    calls.push_back("findLaunchers " + root);
    if (!refused.empty()) return {{}, refused};
    return {launchersInBuild, ""};
  }
  bool launchersHaveBytes(const std::vector<std::string>& launchers) override {
    calls.push_back("launchersHaveBytes");
    for (const std::string& l : launchers)
      if (emptyLaunchers.count(l)) return false;
    return true;
  }
  void saveState(const game::State& st) override {
    std::string shortcuts;
    for (const std::string& p : st.shortcuts) shortcuts += (shortcuts.empty() ? " shortcuts=" : ",") + p;
    calls.push_back("save root=" + st.root + " game=" + st.game + " built=" + st.built + shortcuts);
  }
  bool startBuild(const game::State& st) override {
    calls.push_back("startBuild root=" + st.root + " game=" + st.game);
    return !buildRefused;
  }
  void cancelBuild() override { calls.push_back("cancelBuild"); }
  Error pickFolder(Folder which, const std::string& title) override {
    calls.push_back(std::string("pickFolder ") + (which == Folder::kGame ? "game" : "root") + ": " + title);
    return noDialog;
  }
  Error play(const std::string& launcher) override {
    calls.push_back("play " + launcher);
    return playFails;
  }
  void makeShortcuts(const std::vector<std::string>& launchers) override {
    std::string all;
    for (const std::string& l : launchers) all += " " + l;
    calls.push_back("makeShortcuts" + all);
  }
  void openFolder(const std::string& path) override { calls.push_back("openFolder " + path); }
  void openLog() override { calls.push_back("openLog"); }
  void openRelease() override { calls.push_back("openRelease"); }
  // Read on every opening of the start screen: counted apart from calls.
  std::optional<base::Room> room;
  std::vector<std::string> roomReads;
  std::optional<base::Room> freeRoom(const std::string& dir) override {
    roomReads.push_back(dir);
    return room;
  }
  void measureRemoval(const game::State& st) override { calls.push_back("measureRemoval root=" + st.root); }
  void startRemoval(const game::State& st) override { calls.push_back("startRemoval root=" + st.root); }
  void recordInstall(const game::State& st) override { calls.push_back("recordInstall root=" + st.root); }
  void after(std::chrono::milliseconds delay, std::function<void()> event) override {
    calls.push_back("after " + std::to_string(delay.count()) + "ms");
    due.push_back(std::move(event));
  }
  // Runs the events asked for with after, as their time comes.
  void timePasses() {
    std::vector<std::function<void()>> now = std::move(due);
    due.clear();
    for (auto& event : now) event();
  }
  std::vector<std::function<void()>> due;
};

// space: the room a build needs, said in the manifest (0: not said).
inline game::Manifest manifest(uint64_t space = 0) {
  game::Manifest m;
  EXPECT_OK(game::decodeManifest(R"({
    "title": "Dravenhold", "repo": "qorvane/dravenhold-recomp",
    "note": {"default": "A note."},
    "game": {"name": "Dravenhold", "files": ["System/Dravenhold.exe"]},
    "setup": {"default": ["true"]}, "play": "*(recomp).*", "space": )" +
                                     std::to_string(space) + "}",
                                 m));
  return m;
}

// Joined as the system joins paths (backslashes on Windows).
const std::string kRoot = "/home/me/recomp", kGame = "/games/dravenhold";
const std::string kRepo = base::paths::join({kRoot, "dravenhold-recomp"});
const std::string kLauncher = base::paths::join({kRepo, "Dravenhold (recomp).sh"});

// A flow after start-up with the game found (or, with game empty, not).
struct Fixture {
  FakeEffects fx;
  Flow flow;
  explicit Fixture(const std::string& game = kGame, std::vector<std::string> launchers = {}, uint64_t space = 0)
      : flow(manifest(space), Start{{kRoot, game, ""}, game.empty() ? "" : "Found in your Steam library"}, fx) {
    fx.launchersInBuild = std::move(launchers);
    flow.begin();
    fx.calls.clear();
  }
};

// One event from a given state: the screen, the message and the requests.
struct EventCase {
  const char* name;
  std::function<void(Fixture&)> before;  // the state the event meets (may be empty)
  std::function<void(Flow&)> event;
  Screen screen;
  std::string msg;
  Calls calls;
};

inline void runCases(const std::vector<EventCase>& cases) {
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.before) c.before(f);
    f.fx.calls.clear();
    c.event(f.flow);
    EXPECT_EQ(f.flow.screen(), c.screen);
    EXPECT_EQ(f.flow.message(), c.msg);
    EXPECT_EQ(f.fx.calls, c.calls);
  }
}

const std::string kSave = "save root=" + kRoot + " game=" + kGame + " built=";
const std::string kStart = "startBuild root=" + kRoot + " game=" + kGame;

inline void building(Fixture& f) { f.flow.build(); }
inline void failed(Fixture& f) {
  f.flow.build();
  f.flow.buildEnded(Outcome::exited(1));
}
inline void done(Fixture& f) {
  f.fx.launchersInBuild = {kLauncher};
  f.flow.build();
  f.flow.buildEnded(Outcome::exited(0));
}

}  // namespace
}  // namespace recomp::app
