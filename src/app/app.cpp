// SPDX-License-Identifier: MIT
#include "app/app.h"

#include <cmath>

#include "app/embedded.h"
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

bool App::update() {
  frame_ += std::max<int64_t>(1, in_.ticks);
  if (in_.closed) {
    // The setup's tree goes now; the tasks are waited for after the loop.
    run_.abandon();
    tasks_.requestStop();
    return false;
  }
  for (auto& fn : later_.takeAll()) fn();
  if (buildDue_) {
    buildDue_ = false;
    flow_.build();
  }
  // From the second tick on, the first frame is on screen.
  if (releaseCheckDue_ && frame_ > 1) {
    releaseCheckDue_ = false;
    noteIgnored("starting the release check", release_.start(tasks_, flow_.manifest().repo, game::kVersion));
  }
  // Clicks go to what the last drawn frame showed, even if a closure above
  // has changed the screen since.
  kit_.press(in_);
  pointer_ = kit_.hover;
  return true;
}

// The areas of the last drawn frame are those of the next one when the
// rest of the key is equal: only which of them is under the cursor matters.
std::optional<size_t> App::hoveredHit() const {
  const auto [cx, cy] = ui::logicalCursor(in_, kit_.k);
  for (size_t i = 0; i < kit_.nextHits.size(); i++) {
    if (kit_.nextHits[i].r.contains(cx, cy)) return i;
  }
  return std::nullopt;
}

bool App::draw(ui::Image& dst) {
  FrameKey key{view(), hoveredHit(), kit_.focus, kit_.ring, kit_.k, dst.w, dst.h};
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
  return flow_.view(std::move(s));
}

// --- Effects ---

bool App::isGame(const std::string& dir) { return flow_.manifest().isGame(dir); }

std::vector<std::string> App::findLaunchers(const std::string& root) {
  return game::findLaunchers(flow_.manifest(), root);
}

void App::saveState(const game::State& st) {
  noteIgnored("saving the state file", game::saveState(statePath_, st));
}

bool App::startBuild(const game::State& st) {
  return run_.start(st, [this](pipeline::Outcome o) { flow_.buildEnded(o); });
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

void App::openFolder(const std::string& path) { desktop::openWithSystem(path); }

void App::openLog() {
  if (!run_.logPath().empty()) desktop::openWithSystem(run_.logPath());
}

void App::openRelease() { desktop::openWithSystem(release_.result().url); }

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
