// SPDX-License-Identifier: MIT
#include "app/flow.h"

#include <chrono>
#include <utility>

#include "base/lang.h"
#include "base/numbers.h"
#include "base/text.h"
#include "game/buildinfo.h"
#include "game/launchers.h"
#include "pipeline/build.h"

namespace recomp::app {

using ui::Screen;
using base::tr;

Flow::Flow(game::Manifest m, Start start, Effects& fx)
    : m_(std::move(m)),
      fx_(fx),
      st_(std::move(start.st)),
      repoDir_(game::repoDir(m_, st_.root)),
      found_(std::move(start.how)) {}

void Flow::begin() {
  gameValid_ = fx_.isGame(st_.game);
  launchers_ = fx_.findLaunchers(st_.root);
  if (!launchers_.empty()) screen_ = Screen::kDone;
}

// --- events ---

void Flow::folderChosen(Folder which, const std::string& dir) {
  if (which == Folder::kRoot) {
    st_.root = dir;
    repoDir_ = game::repoDir(m_, st_.root);
    launchers_ = fx_.findLaunchers(st_.root);
    return;
  }
  if (fx_.isGame(dir)) {
    st_.game = dir;
    gameValid_ = true;
    found_ = tr("Chosen by you");
    msg_.clear();
  } else {
    msg_ = tr("That folder has no {files}. Pick the one the game is installed in.", {{"files", m_.filesText()}});
  }
}

void Flow::buildEnded(pipeline::Outcome o) {
  building_ = false;
  launchers_ = fx_.findLaunchers(st_.root);
  if (o.exitedWithZero() && !launchers_.empty()) {
    st_.built = game::kCommit;
    fx_.saveState(st_);
    screen_ = Screen::kDone;
  } else if (!o.isCancelled()) {
    screen_ = Screen::kFail;
    if (o.exitedWithZero())
      reason_ = tr("The setup finished, but made no launcher matching {pattern} in {folder}.", {{"pattern", m_.play}, {"folder", repoDir_}});
  }
}

void Flow::shortcutsMade(const desktop::Shortcuts& made) {
  makingShortcuts_ = false;
  if (made.error) {
    msg_ = tr("Could not make the shortcuts: {error}", {{"error", made.error.shown()}});
  } else if (made.places == desktop::ShortcutPlaces::kMenuAndDesktop) {
    msg_ = tr("The shortcuts are in your applications menu and on the desktop.");
  } else if (made.places == desktop::ShortcutPlaces::kMenuOnlyDesktopIsHome) {
    msg_ = tr("The shortcuts are in your applications menu only: your desktop folder is your home folder.");
  } else {
    msg_ = tr("The shortcuts are on your desktop.");
  }
}

void Flow::stage(const Scene& s) {
  st_.game = s.game;
  gameValid_ = fx_.isGame(st_.game);
  found_ = s.found;
  details_ = s.details;
  launchers_ = s.launchers;
  screen_ = s.screen;
  msg_.clear();
  reason_.clear();
}

// --- the buttons ---

void Flow::build() {
  gameValid_ = fx_.isGame(st_.game);  // the folder may have changed on disk since it was chosen
  if (!gameValid_ || building_) return;
  fx_.saveState(st_);
  if (!fx_.startBuild(st_)) return;
  building_ = true;
  reason_.clear();
  screen_ = Screen::kWork;
  msg_.clear();
  details_ = false;
}

void Flow::cancel() {
  screen_ = Screen::kStart;
  msg_ = tr(pipeline::kCancelMessage);
  fx_.cancelBuild();
}

void Flow::chooseGame() {
  if (Error e = fx_.pickFolder(Folder::kGame, tr("The folder {game} is installed in", {{"game", m_.localGameName()}}))) msg_ = e.shown();
}

void Flow::chooseRoot() {
  if (Error e = fx_.pickFolder(Folder::kRoot, std::string(tr("Where to build it")))) msg_ = e.shown();
}

void Flow::play(const std::string& launcher) {
  if (Error e = fx_.play(launcher)) msg_ = tr("Could not start it: {error}", {{"error", e.shown()}});
}

void Flow::makeShortcuts() {
  if (makingShortcuts_) return;
  makingShortcuts_ = true;
  fx_.makeShortcuts(launchers_);
}

void Flow::openBuildFolder() { fx_.openFolder(repoDir()); }

void Flow::openLog() { fx_.openLog(); }

// The button exists only once the release check has found a newer release.
void Flow::openRelease() { fx_.openRelease(); }

// --- what a frame shows ---

void Flow::copyProgress(const pipeline::Progress& p, Snapshot& s) const {
  if (screen_ == Screen::kWork) {
    s.step = p.step;
    s.steps = p.steps;
    s.stepText = p.stepText;
    s.start = p.start;
    if (details_) s.lines = ui::lastLines(p.lines, ui::kWorkLines);
  } else if (screen_ == Screen::kFail) {
    s.reason = p.reason;
    s.lines = ui::tailLines(p.lines, ui::kTailLines);
  }
}

ui::View Flow::view(Snapshot&& s) const {
  ui::View v;
  v.screen = screen_;
  v.title = m_.localTitle();
  v.version = game::kVersion;
  v.newTag = std::move(s.newTag);
  v.msg = msg_;
  if (screen_ == Screen::kStart || screen_ == Screen::kFail) v.building = building_;
  switch (screen_) {
    case Screen::kStart:
      v.gameValid = gameValid_;
      v.found = found_;
      v.gameFolder = st_.game;
      v.gameName = m_.localGameName();
      v.filesText = m_.filesText();
      v.buildFolder = repoDir();
      v.note = game::perOS(m_.localNote());
      break;
    case Screen::kWork:
      v.frame = s.frame;
      v.details = details_;
      v.step = s.step;
      v.steps = s.steps;
      v.stepText = std::move(s.stepText);
      v.elapsed = base::localDuration(std::chrono::duration<double>(s.now - s.start).count());
      if (details_) v.lastLines = std::move(s.lines);
      break;
    case Screen::kDone:
      v.buildFolder = repoDir();
      v.launchers = launchers_;
      v.rebuild = ui::rebuildLabel(st_.built, game::kCommit);
      break;
    case Screen::kFail:
      v.reason = s.reason.empty() ? reason_ : std::move(s.reason);
      v.tail = std::move(s.lines);
      v.hasLog = s.hasLog;
      break;
  }
  return v;
}

}  // namespace recomp::app
