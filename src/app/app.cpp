// SPDX-License-Identifier: MIT
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <tuple>
#include <utility>

#include "app/embedded.h"
#include "app/leftovers.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "desktop/desktop.h"
#include "game/buildinfo.h"
#include "game/detect.h"
#include "game/launchers.h"
#include "game/state.h"

namespace recomp::app {

using namespace base;
using ui::Screen;

App::App(game::Manifest manifest, const ui::Fonts& f, std::string statePath, Start start)
    : statePath_(std::move(statePath)),
      fonts_(f),
      kit_(fonts_, ui::kDefaultAccent),
      flow_(std::move(manifest), std::move(start), *this),
      run_(flow_.manifest(), tasks_, later_) {
  ui::parseAccent(flow_.manifest().accent, kit_.accent);
  flow_.begin();
}

App::~App() { (void)shutdown(std::chrono::hours(24)); }

bool App::shutdown(std::chrono::milliseconds bound) {
  run_.abandon();
  return tasks_.stopAndWait(bound);
}

void App::showProgress(pipeline::Progress p, std::string logPath) {
  run_.replaceProgress(std::move(p), std::move(logPath));
}

// --- the frame loop ---

std::pair<int, int> App::layout(int w, int h) {
  kit_.k = in_.scale;
  return {int(std::trunc(w * kit_.k)), int(std::trunc(h * kit_.k))};
}

// The setup's tree goes now; the tasks are waited for after the loop.
bool App::close() {
  run_.abandon();
  tasks_.requestStop();
  return false;
}

bool App::update() {
  frame_ += std::max<int64_t>(1, in_.ticks);
  // Windows gives a session's end a few seconds before it ends the process.
  if (in_.ending) endSession(std::chrono::seconds(4));
  if (std::exchange(in_.closeAsked, false)) flow_.closeWindow();
  if (in_.closed || in_.ending || flow_.closing()) return close();
  for (auto& fn : later_.takeAll()) fn();
  if (sweepDue_) {
    sweepDue_ = false;
    noteIgnored("starting the sweep of leftovers",
                tasks_.spawn([statePath = statePath_](std::stop_token) { sweepLeftovers(statePath); }));
  }
  const auto now = std::chrono::steady_clock::now();
  while (!timers_.empty() && timers_.front().first <= now) {
    std::function<void()> event = std::move(timers_.front().second);
    timers_.erase(timers_.begin());
    event();
  }
  if (buildDue_) {
    buildDue_ = false;
    flow_.build();
  }
  if (removeDue_) {
    removeDue_ = false;
    flow_.askRemove();
  }
  // From the second tick on, the first frame is on screen.
  if (releaseCheckDue_ && frame_ > 1) {
    releaseCheckDue_ = false;
    noteIgnored("starting the release check", release_.start(tasks_, flow_.manifest().repo, game::kVersion));
  }
  if (roomDue_ && frame_ > 1) {
    roomDue_ = false;
    if (flow_.screen() == Screen::kStart) flow_.readRoom();
  }
  // Clicks go to what the last drawn frame showed, even if a closure above
  // has changed the screen since.
  kit_.press(in_);
  pointer_ = kit_.hover;
  if (flow_.closing()) return close();  // Stop and close
  return true;
}

void App::endSession(std::chrono::milliseconds bound) {
  if (!run_.running()) return;
  run_.cancel();  // the setup's tree is gone when it returns
  const auto until = std::chrono::steady_clock::now() + bound;
  while (run_.running() && std::chrono::steady_clock::now() < until) {
    for (auto& fn : later_.takeAll()) fn();
    if (run_.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The areas of the last drawn frame are those of the next one when the
// rest of the key is equal: only which of them is under the cursor matters.
std::optional<size_t> App::hoveredHit() const {
  const auto [cx, cy] = ui::logicalCursor(in_, kit_.k);
  for (size_t i = 0; i < kit_.nextHits.size(); i++) {
    if (kit_.nextHits[i].fn && kit_.nextHits[i].r.contains(cx, cy)) return i;
  }
  return std::nullopt;
}

bool App::draw(ui::Image& dst) {
  FrameKey key{view(), hoveredHit(), kit_.focus, kit_.ring, kit_.k, dst.w, dst.h};
  outside_ = flow_.outside(key.view);
  if (drawn_ && *drawn_ == key) return false;
  kit_.beginFrame(in_);
  // While a build runs, most frames only move the bar's highlight, and one
  // a second the time so far: the rows around them are all that need
  // drawing again.
  std::optional<ui::Clip> clip;
  drawnArea_ = {0, 0, dst.w, dst.h};
  if (std::optional<ui::IRect> area = drawn_ ? movedArea(*drawn_, key) : std::nullopt) {
    drawnArea_ = *area;
    clip.emplace(dst, int(area->minX), int(area->minY), int(area->maxX), int(area->maxY));
  }
  ui::drawFrame(kit_, dst, key.view, flow_);
  drawn_ = std::move(key);
  drawn_->hovered = hoveredHit();  // among the areas just drawn
  return true;
}

std::optional<ui::IRect> App::movedArea(const FrameKey& last, const FrameKey& next) {
  if (next.view.screen != Screen::kWork || last.view.screen != Screen::kWork) return std::nullopt;
  FrameKey moved = last;
  moved.view.frame = next.view.frame;
  if (moved == next) return ui::barChange(next.k, last.view, next.view);
  moved.view.elapsed = next.view.elapsed;
  if (moved != next) return std::nullopt;
  const std::pair<int, int> bar = ui::barRows(next.k), clock = ui::clockRows(next.k);
  return ui::IRect{0, std::min(bar.first, clock.first), next.w, std::max(bar.second, clock.second)};
}

ui::View App::view() const {
  Snapshot s;
  // The bar's highlight moves on odd ticks, 15 times a second, at the pace
  // of 30 ticks: on the ticks between (if the shell ticks then), a still
  // work screen draws nothing.
  s.frame = frame_ | 1;
  // Only the work screen shows a time; a still window of another screen
  // skips the clock.
  if (flow_.screen() == Screen::kWork) s.now = pipeline::Clock::now();
  s.newTag = release_.result().tag;
  s.hasLog = !run_.logPath().empty();
  if (flow_.showsProgress()) run_.inspect([&](const pipeline::Progress& p) { flow_.copyProgress(p, s); });
  if (flow_.removing()) std::tie(s.removed, s.toRemove) = removal_.get();
  return flow_.view(std::move(s));
}

// --- Effects ---

bool App::isGame(const std::string& dir) { return flow_.manifest().isGame(dir); }

game::Launchers App::findLaunchers(const std::string& root) {
  return game::trustedLaunchers(flow_.manifest(), root);
}

bool App::launchersHaveBytes(const std::vector<std::string>& launchers) {
  return game::launchersHaveBytes(launchers);
}

void App::saveState(const game::State& st) {
  noteIgnored("saving the state file", game::saveState(statePath_, st));
}

bool App::startBuild(const game::State& st) {
  return run_.start(
      st, [this](pipeline::Outcome o) { flow_.buildEnded(o); },
      [this](const game::State& checked) { flow_.buildChecked(checked); });
}

void App::cancelBuild() { run_.cancel(); }

Error App::pickFolder(Folder which, const std::string& title) {
  return desktop::pickFolder(tasks_, title, [this, which](const std::string& p) {
    later_.post([this, which, p] { flow_.folderChosen(which, p); });
  });
}

Error App::play(const std::string& launcher) { return desktop::play(launcher); }

// In a task: on Windows it waits for a PowerShell child, seconds at times.
void App::makeShortcuts(const std::vector<std::string>& launchers) {
  Error e = tasks_.spawn([this, name = flow_.manifest().name(), launchers](std::stop_token) {
    desktop::Shortcuts made = desktop::makeShortcuts(name, launchers);
    later_.post([this, made] { flow_.shortcutsMade(made); });
  });
  if (e) later_.post([this, e] { flow_.shortcutsMade({e}); });
}

void App::after(std::chrono::milliseconds delay, std::function<void()> event) {
  const auto due = std::chrono::steady_clock::now() + delay;
  auto at = std::find_if(timers_.begin(), timers_.end(), [&](const auto& t) { return t.first > due; });
  timers_.emplace(at, due, std::move(event));
}

void App::open(const std::string& path) {
  auto failed = [this, path](const Error& e) {
    note("could not open " + path + ": " + e.text());
    later_.post([this, path, e] { flow_.openFailed(path, e); });
  };
  std::unique_ptr<term::Watched> watch;
  if (Error e = desktop::openWithSystem(path, watch)) return failed(e);
  if (!watch) return;
  // The opener usually ends at once, having handed the item on; one that
  // shows it itself ends when it is closed. Closing the window ends the
  // wait, not the opener.
  std::shared_ptr<term::Watched> w = std::move(watch);
  noteIgnored("watching the opener", tasks_.spawn([w, failed](std::stop_token stop) {
    if (Error e = w->wait(stop); e && !e.is(Error::Kind::kCancelled)) failed(e);
  }));
}

void App::openFolder(const std::string& path) { open(path); }

void App::openLog() {
  if (!run_.logPath().empty()) open(run_.logPath());
}

void App::openRelease() { open(release_.result().url); }

std::optional<base::Room> App::freeRoom(const std::string& dir) {
  base::Room r;
  if (Error e = base::freeRoom(dir, r)) {
    note("the room on the build folder's disk: " + e.text());
    return std::nullopt;
  }
  return r;
}

// --- start-up ---

Error newAppFrom(std::string_view manifestJSON, std::unique_ptr<App>& out) {
  game::Manifest m;
  if (Error e = game::decodeManifest(std::string(manifestJSON), m)) return Error::wrap("launcher.json", e);
  ui::Fonts fonts;
  static const char* names[] = {"regular", "bold", "mono"};
  for (size_t kind = 0; kind < ui::kFontKinds; kind++) {
    Blob f = embeddedFont(ui::FontKind(kind));
    if (Error e = ui::parseFont(f.data, f.size, names[kind], fonts[kind])) return e;
  }
  // Every child inherits it: a setup can tell that this installer started it.
  if (!setEnv("TARNWICK", "1")) note("ignored: could not set TARNWICK in the environment");
  std::string statePath = game::statePath(m);
  Start start;
  start.st = game::loadState(statePath);
  game::Found g = game::locateGame(m, start.st.game, game::repoDir(m, start.st.root));
  start.st.game = g.dir;
  start.how = g.found;
  out = std::make_unique<App>(std::move(m), fonts, std::move(statePath), std::move(start));
  return {};
}

Error newApp(std::unique_ptr<App>& out) { return newAppFrom(embeddedManifest().text(), out); }

}  // namespace recomp::app
