// SPDX-License-Identifier: MIT
// The composition root: the program's parts, each owned by its module, and
// the one place where they meet. The screen flow (app/flow.h) decides; App
// carries out what it asks for with the build, the tasks, the desktop and
// the drawing kit, and runs the frame loop's callbacks. The UI thread runs
// everything here but the tasks; a task reaches the UI thread only through
// the later queue.
//
// Threads: the parts that tasks share (the build's progress, the release
// result, the later queue, the task set) guard themselves with mutexes of
// their own; every field of App itself is the UI thread's alone.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/flow.h"
#include "base/error.h"
#include "base/later.h"
#include "base/tasks.h"
#include "downloads/release.h"
#include "game/manifest.h"
#include "pipeline/build.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/kit.h"
#include "ui/screens.h"

namespace recomp::app {

class App final : public ui::FrameCallbacks, private Effects {
 public:
  // statePath is where the state is saved; start is what start-up found.
  // Checks the game folder and finds the launchers (Flow::begin).
  App(game::Manifest m, const ui::Fonts& fonts, std::string statePath, Start start);
  // Ends every task first (see shutdown), so nothing outlives the parts.
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // -build: the build starts in the first tick, once the window is open:
  // opening it briefly changes the environment, which no task may be reading.
  void buildOnFirstTick() { buildDue_ = true; }
  // The release check starts once the first frame is on screen: loading
  // what it needs would otherwise delay that frame. Its result shows as a
  // button.
  void checkReleaseOnceShown() { releaseCheckDue_ = true; }
  // -remove: the removal's screen opens in the first tick, over the one
  // start-up chose.
  void removeOnFirstTick() { removeDue_ = true; }
  // What runs that ended half-way left (app/leftovers.h) is swept in a
  // task started in the first tick.
  void sweepOnFirstTick() { sweepDue_ = true; }
  // The room on the build folder's disk is read once the first frame is
  // on screen, for the start screen (then again when it opens).
  void readRoomOnceShown() { roomDue_ = true; }
  // Closing: the build is abandoned (its setup's tree killed), every task is
  // asked to stop and is waited for up to bound. False when some are still
  // running then: they are left behind, and the process must end at once.
  bool shutdown(std::chrono::milliseconds bound);
  size_t tasksRunning() const { return tasks_.running(); }
  // Where the state is saved.
  const std::string& statePath() const { return statePath_; }

  // --- the frame loop ---
  ui::Input& input() override { return in_; }
  std::pair<int, int> layout(int w, int h) override;
  bool update() override;
  bool draw(ui::Image& dst) override;
  ui::IRect drawnArea() const override { return drawnArea_; }
  bool pointer() const override { return pointer_; }
  const ui::Description& description() const override { return kit_.description; }
  // What the last drawn frame's view shows outside the window.
  const ui::Outside& outside() const override { return outside_; }
  // Ticks so far.
  int64_t ticks() const { return frame_; }  // of the schedule, so far
  // What the next frame shows.
  ui::View view() const;
  // The next draw draws even if nothing has changed.
  void forgetFrame() { drawn_.reset(); }
  // The kit as the last frame left it: its scale, accent, click areas,
  // hover and focus.
  const ui::Kit& kit() const { return kit_; }

  // --- the parts, for whoever drives the program from outside ---
  // The screen flow: its buttons and events act as the window's would.
  Flow& flow() { return flow_; }
  const Flow& flow() const { return flow_; }
  const pipeline::BuildRun& buildRun() const { return run_; }
  // Where tasks post what the UI thread is to do; update runs it.
  base::LaterQueue& later() { return later_; }
  // Replaces the build's progress and log path as the screens show them
  // (the screenshot mode's samples).
  void showProgress(pipeline::Progress p, std::string logPath);
  // Stores a release check's result, as the check does when it ends.
  void releaseFound(downloads::Release r) { release_.set(std::move(r)); }

 private:
  // --- Effects: the flow's requests, carried out ---
  bool isGame(const std::string& dir) override;
  game::Launchers findLaunchers(const std::string& root) override;
  bool launchersHaveBytes(const std::vector<std::string>& launchers) override;
  void saveState(const game::State& st) override;
  bool startBuild(const game::State& st) override;
  void cancelBuild() override;
  Error pickFolder(Folder which, const std::string& title) override;
  Error play(const std::string& launcher) override;
  void makeShortcuts(const std::vector<std::string>& launchers) override;
  void openFolder(const std::string& path) override;
  void openLog() override;
  void openRelease() override;
  // The removal's effects (app/app_remove.cpp): tasks of tasks_.
  void measureRemoval(const game::State& st) override;
  void startRemoval(const game::State& st) override;
  void recordInstall(const game::State& st) override;
  void after(std::chrono::milliseconds delay, std::function<void()> event) override;
  // Hands path to the system's handler; a failure, then or once the opener
  // has ended (watched in a task), reaches the flow through the later queue.
  void open(const std::string& path);

  std::optional<base::Room> freeRoom(const std::string& dir) override;

  // Ends the loop: the build abandoned, every task asked to stop.
  bool close();
  // The session ends: a build is cancelled, and its outcome (the build
  // log's trailer written) waited for up to bound, before the loop ends.
  void endSession(std::chrono::milliseconds bound);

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
  // The pixels next can differ in from last when it differs only in what
  // moves on the work screen: the frame count (around the bar's highlight)
  // and the time so far (the bar's and the clock line's rows); nothing
  // otherwise (every pixel).
  static std::optional<ui::IRect> movedArea(const FrameKey& last, const FrameKey& next);

  const std::string statePath_;
  ui::Fonts fonts_;
  ui::Kit kit_;
  ui::Input in_;
  int64_t frame_ = 0;  // ticks so far
  bool buildDue_ = false;
  bool releaseCheckDue_ = false;
  bool sweepDue_ = false;
  bool roomDue_ = false;
  bool removeDue_ = false;
  bool pointer_ = false;
  std::optional<FrameKey> drawn_;  // the last drawn frame's
  // The flow's events that wait for their time, soonest first.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timers_;
  ui::Outside outside_;
  ui::IRect drawnArea_{0, 0, 0, 0};  // the pixels the last draw touched

  Flow flow_;
  base::LaterQueue later_;
  pipeline::BuildRun run_;
  downloads::ReleaseCheck release_;
  RemovalProgress removal_;  // the removal's task adds to it, view reads it
  // Last, so it is destroyed first: every task has ended before anything
  // it uses goes.
  base::TaskSet tasks_;
};

// Builds the record from the embedded manifest (or the given manifest
// bytes) and the embedded fonts: the accent, the state file, the game
// folder, the launchers and the first screen. A manifest that does not
// decode is an error "launcher.json: ...".
Error newApp(std::unique_ptr<App>& out);
Error newAppFrom(std::string_view manifestJSON, std::unique_ptr<App>& out);

}  // namespace recomp::app
