// SPDX-License-Identifier: MIT
// The composition root: the program's parts, each owned by its module, and
// the one place where they meet. The UI thread runs everything here but the
// tasks; a task reaches the UI thread only through the later queue.
//
// Threads: the parts that tasks share (the build's progress, the release
// result, the later queue, the task set) guard themselves with mutexes of
// their own; every field of App itself is the UI thread's alone.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/later.h"
#include "base/tasks.h"
#include "downloads/release.h"
#include "game/manifest.h"
#include "game/state.h"
#include "pipeline/build.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/kit.h"
#include "ui/screens.h"

namespace recomp::app {

// The screenshot mode: each screen staged with sample data, captured into
// screen-<n>.png in folder, then the loop ends.
struct ShotMode {
  std::string folder;  // empty outside the screenshot mode
  int64_t next = 0;    // the next scene and file
  int64_t savedFrame = -1;
  bool quitting = false;  // every scene is captured: the next tick ends the loop
};

class App final : public ui::Actions, public ui::FrameCallbacks {
 public:
  App(game::Manifest m, const ui::Fonts& fonts);
  // Ends every task first (see shutdown), so nothing outlives the parts.
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Start-up: the release check in a task; its result shows as a button.
  void startReleaseCheck();
  // Asks for the release check once the first frame is on screen: loading
  // what it needs would otherwise delay that frame.
  bool releaseCheckDue = false;
  // -build: the build starts in the first tick, once the window is open:
  // opening it briefly changes the environment, which no task may be reading.
  bool buildDue = false;
  // Closing: the build is abandoned (its setup's tree killed), every task is
  // asked to stop and is waited for up to bound. False when some are still
  // running then: they are left behind, and the process must end at once.
  bool shutdown(std::chrono::milliseconds bound);

  // --- the frame loop ---
  ui::Input& input() override { return in; }
  std::pair<int, int> layout(int w, int h) override;
  bool update() override;
  bool draw(ui::Image& dst) override;
  bool pointer() const override { return pointer_; }
  // What the next frame shows.
  ui::View view() const;
  // The next draw draws even if nothing has changed.
  void forgetFrame() { drawn_.reset(); }

  // --- the buttons ---
  void openRelease() override;
  void chooseGame() override;
  void chooseRoot() override;
  // Starts a build when the game folder passes the file test and the last
  // build has handed over its outcome: saves the state, shows the work screen.
  void build() override;
  void toggleDetails() override { details = !details; }
  void cancel() override;
  void play(const std::string& launcher) override;
  void makeShortcuts() override;
  void openBuildFolder() override;
  void showStart() override { screen = ui::Screen::kStart; }
  void openLog() override;

  // --- the game and the saved state ---
  std::string repoDir() const;
  // Writes st to the state file; a failure goes to the diagnostic log.
  void save();
  void findLaunchers();

  game::Manifest m;
  game::State st;
  std::string stPath;
  std::string found;  // how the game folder was found, for the start screen
  std::vector<std::string> launchers;

  ui::Fonts fonts;
  ui::Kit kit;
  ui::Input in;
  ui::Screen screen = ui::Screen::kStart;
  std::string msg;       // the line at the bottom of every screen
  bool details = false;  // the work screen shows the output
  int64_t frame = 0;     // ticks so far
  ShotMode shots;

  base::LaterQueue later;
  pipeline::BuildRun run;
  downloads::ReleaseCheck release;
  // Last, so it is destroyed first: every task has ended before anything
  // it uses goes.
  base::TaskSet tasks;

 private:
  void outcome(pipeline::Outcome o);
  void gameChosen(const std::string& p);
  void rootChosen(const std::string& p);
  void pickFolder(const std::string& title, void (App::*then)(const std::string&));
  void stageScene();
  void saveShot(const ui::Image& dst);

  // Everything a frame's pixels depend on: equal keys draw equal pixels.
  struct FrameKey {
    ui::View view;
    std::optional<size_t> hovered;  // the enabled button under the cursor
    std::optional<ui::IRect> focus;
    bool ring = false;
    double k = 1;
    int w = 0, h = 0;
    bool operator==(const FrameKey&) const = default;
  };
  std::optional<size_t> hoveredHit() const;
  // Whether next differs from last only in the work screen's frame count.
  static bool onlyTheBarMoved(const FrameKey& last, const FrameKey& next);

  bool pointer_ = false;
  std::optional<FrameKey> drawn_;  // the last drawn frame's
};

// Builds the record from the embedded manifest (or the given manifest
// bytes) and the embedded fonts: the accent, the state file, the game
// folder, the launchers and the first screen. A manifest that does not
// decode is an error "launcher.json: ...".
Error newApp(std::unique_ptr<App>& out);
Error newAppFrom(std::string_view manifestJSON, std::unique_ptr<App>& out);

}  // namespace recomp::app
