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

namespace recomp::app {

using namespace base;
using ui::Screen;

App::App(game::Manifest manifest, const ui::Fonts& f)
    : m(std::move(manifest)), fonts(f), kit(fonts, ui::kDefaultAccent), run(m, tasks, later) {
  ui::parseAccent(m.accent, kit.accent);
}

App::~App() { (void)shutdown(std::chrono::hours(24)); }

void App::startReleaseCheck() {
  noteIgnored("starting the release check", release.start(tasks, m.repo, game::kVersion));
}

bool App::shutdown(std::chrono::milliseconds bound) {
  run.abandon();
  return tasks.stopAndWait(bound);
}

std::string App::repoDir() const { return game::repoDir(m, st.root); }

void App::save() { noteIgnored("saving the state file", game::saveState(stPath, st)); }

void App::findLaunchers() { launchers = game::findLaunchers(m, st.root); }

// --- the frame loop ---

std::pair<int, int> App::layout(int w, int h) {
  kit.k = in.scale;
  return {int(std::trunc(w * kit.k)), int(std::trunc(h * kit.k))};
}

bool App::update() {
  frame++;
  if (in.closed || shots.quitting) {
    // The setup's tree goes now; the tasks are waited for after the loop.
    run.abandon();
    tasks.requestStop();
    return false;
  }
  for (auto& fn : later.takeAll()) fn();
  if (buildDue) {
    buildDue = false;
    build();
  }
  // From the second tick on, the first frame is on screen.
  if (releaseCheckDue && frame > 1) {
    releaseCheckDue = false;
    startReleaseCheck();
  }
  if (!shots.folder.empty()) stageScene();
  // Clicks go to what the last drawn frame showed, even if a closure above
  // has changed the screen since.
  kit.press(in);
  pointer_ = kit.hover;
  return true;
}

// The areas of the last drawn frame are those of the next one when the
// rest of the key is equal: only which of them is under the cursor matters.
std::optional<size_t> App::hoveredHit() const {
  const auto [cx, cy] = ui::logicalCursor(in, kit.k);
  for (size_t i = 0; i < kit.nextHits.size(); i++) {
    if (kit.nextHits[i].r.contains(cx, cy)) return i;
  }
  return std::nullopt;
}

bool App::draw(ui::Image& dst) {
  FrameKey key{view(), hoveredHit(), kit.focus, kit.ring, kit.k, dst.w, dst.h};
  const bool fresh = !drawn_ || !(*drawn_ == key);
  if (fresh) {
    kit.beginFrame(in);
    // While a build runs, most ticks only move the bar's highlight: the
    // rows around the bar are all that need drawing again.
    std::optional<ui::RowClip> clip;
    if (drawn_ && onlyTheBarMoved(*drawn_, key)) {
      const auto [top, bottom] = ui::barRows(kit.k);
      clip.emplace(dst, top, bottom);
    }
    ui::drawFrame(kit, dst, key.view, *this);
    drawn_ = std::move(key);
    drawn_->hovered = hoveredHit();  // among the areas just drawn
  }
  // Several frames may be drawn in one tick; the scene is captured once.
  if (!shots.folder.empty() && frame % 8 == 7 && shots.savedFrame != frame) {
    shots.savedFrame = frame;
    saveShot(dst);
  }
  return fresh;
}

bool App::onlyTheBarMoved(const FrameKey& last, const FrameKey& next) {
  if (next.view.screen != Screen::kWork || last.view.frame == next.view.frame) return false;
  FrameKey moved = last;
  moved.view.frame = next.view.frame;
  return moved == next;
}

ui::View App::view() const {
  ui::View v;
  v.screen = screen;
  v.title = m.title;
  v.version = game::kVersion;
  v.newTag = release.result().tag;
  v.msg = msg;
  if (screen == Screen::kStart || screen == Screen::kFail) v.building = run.running();
  switch (screen) {
    case Screen::kStart:
      // Tested every frame: the folder may change on disk.
      v.gameValid = m.isGame(st.game);
      v.found = found;
      v.gameFolder = st.game;
      v.gameName = m.game.name;
      v.filesText = m.filesText();
      v.buildFolder = repoDir();
      v.note = game::perOS(m.note);
      break;
    case Screen::kWork:
      v.frame = frame;
      v.details = details;
      run.inspect([&](const pipeline::Progress& p) {
        v.step = p.step;
        v.steps = p.steps;
        v.stepText = p.stepText;
        v.elapsed = durationText(std::chrono::duration<double>(pipeline::Clock::now() - p.start).count());
        if (details) v.lastLines = ui::lastLines(p.lines, ui::kWorkLines);
      });
      break;
    case Screen::kDone:
      v.buildFolder = repoDir();
      v.launchers = launchers;
      v.rebuild = ui::rebuildLabel(st.built, game::kCommit);
      break;
    case Screen::kFail:
      run.inspect([&](const pipeline::Progress& p) {
        v.reason = p.reason;
        v.tail = ui::tailLines(p.lines, ui::kTailLines);
      });
      v.hasLog = !run.logPath().empty();
      break;
  }
  return v;
}

// --- the buttons ---

void App::build() {
  if (!m.isGame(st.game) || run.running()) return;
  save();
  if (!run.start(st, [this](pipeline::Outcome o) { outcome(o); })) return;
  screen = Screen::kWork;
  msg.clear();
  details = false;
}

// On the UI thread, once the build's task has done its work.
void App::outcome(pipeline::Outcome o) {
  findLaunchers();
  if (o.exitedWithZero() && !launchers.empty()) {
    st.built = game::kCommit;
    save();
    screen = Screen::kDone;
  } else if (!o.isCancelled()) {
    screen = Screen::kFail;
  }
}

void App::cancel() {
  screen = Screen::kStart;
  msg = pipeline::kCancelMessage;
  run.cancel();
}

void App::pickFolder(const std::string& title, void (App::*then)(const std::string&)) {
  Error e = desktop::pickFolder(tasks, title, [this, then](const std::string& p) {
    later.post([this, then, p] { (this->*then)(p); });
  });
  if (e) msg = e.text();
}

void App::chooseGame() { pickFolder("The folder " + m.game.name + " is installed in", &App::gameChosen); }

void App::gameChosen(const std::string& p) {
  if (m.isGame(p)) {
    st.game = p;
    found = "Chosen by you";
    msg.clear();
  } else {
    msg = "That folder has no " + m.filesText() + ". Pick the one the game is installed in.";
  }
}

void App::chooseRoot() { pickFolder("Where to build it", &App::rootChosen); }

void App::rootChosen(const std::string& p) {
  st.root = p;
  findLaunchers();
}

void App::play(const std::string& launcher) {
  if (Error e = desktop::play(launcher)) msg = "Could not start it: " + e.text();
}

void App::makeShortcuts() {
  desktop::Shortcuts made = desktop::makeShortcuts(m.name(), launchers);
  if (made.error) {
    msg = "Could not make the shortcuts: " + made.error.text();
  } else if (made.places == desktop::ShortcutPlaces::kMenuAndDesktop) {
    msg = "The shortcuts are in your applications menu and on the desktop.";
  } else {
    msg = "The shortcuts are on your desktop.";
  }
}

void App::openBuildFolder() { desktop::openWithSystem(repoDir()); }

void App::openLog() {
  if (!run.logPath().empty()) desktop::openWithSystem(run.logPath());
}

// The button exists only once the release check has stored a newer release.
void App::openRelease() { desktop::openWithSystem(release.result().url); }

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
  auto a = std::make_unique<App>(std::move(m), fonts);
  // Every child inherits it: a setup can tell that this installer started it.
  if (!setEnv("TARNWICK", "1")) note("ignored: could not set TARNWICK in the environment");
  a->stPath = game::statePath(a->m);
  a->st = game::loadState(a->stPath);
  game::Found g = game::locateGame(a->m, a->st.game, a->repoDir());
  a->st.game = g.dir;
  a->found = g.found;
  a->findLaunchers();
  if (!a->launchers.empty()) a->screen = Screen::kDone;
  out = std::move(a);
  return {};
}

Error newApp(std::unique_ptr<App>& out) { return newAppFrom(embeddedManifest().text(), out); }

}  // namespace recomp::app
