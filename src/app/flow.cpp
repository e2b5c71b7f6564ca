// SPDX-License-Identifier: MIT
#include "app/flow.h"

#include <algorithm>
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
      savedRoot_(st_.root),
      repoDir_(game::repoDir(m_, st_.root)),
      found_(std::move(start.how)) {}

void Flow::begin() {
  gameValid_ = fx_.isGame(st_.game);
  refreshLaunchers();
  if (launchers_.empty()) return;
  if (fx_.launchersHaveBytes(launchers_))
    screen_ = Screen::kDone;
  else
    msg_ = tr(kInterruptedMessage);
}

std::string Flow::refreshLaunchers() {
  game::Launchers l = fx_.findLaunchers(st_.root);
  launchers_ = std::move(l.files);
  if (!l.refused.empty()) msg_ = l.refused;
  return l.refused;
}

// --- events ---

void Flow::folderChosen(Folder which, const std::string& dir) {
  if (which == Folder::kRoot) {
    st_.root = dir;
    repoDir_ = game::repoDir(m_, st_.root);
    msg_.clear();
    refreshLaunchers();
    readRoom();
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

void Flow::buildChecked(const game::State& st) {
  savedRoot_ = st.root;
  fx_.saveState(toSave());
}

void Flow::buildEnded(pipeline::Outcome o) {
  building_ = false;
  if (ask_ == ui::Ask::kClose) ask_ = ui::Ask::kNone;  // nothing runs to be stopped
  if (!o.isCancelled()) ended_++;
  game::Launchers l = fx_.findLaunchers(st_.root);
  launchers_ = std::move(l.files);
  if (o.exitedWithZero() && !launchers_.empty()) {
    st_.built = game::kCommit;
    fx_.saveState(toSave());
    fx_.recordInstall(st_);
    screen_ = Screen::kDone;
  } else if (!o.isCancelled()) {
    screen_ = Screen::kFail;
    outputTop_.reset();
    if (o.exitedWithZero())
      reason_ = !l.refused.empty()
                    ? l.refused
                    : tr("The setup finished, but made no launcher matching {pattern} in {folder}.", {{"pattern", m_.play}, {"folder", repoDir_}});
  } else if (!l.refused.empty()) {
    msg_ = l.refused;
  }
}

void Flow::shortcutsMade(const desktop::Shortcuts& made) {
  makingShortcuts_ = false;
  // Kept by path, so that a removal takes exactly these away.
  const size_t known = st_.shortcuts.size();
  for (const std::string& p : made.made)
    if (std::find(st_.shortcuts.begin(), st_.shortcuts.end(), p) == st_.shortcuts.end()) st_.shortcuts.push_back(p);
  if (st_.shortcuts.size() != known) fx_.saveState(toSave());
  if (made.error) {
    msg_ = tr("Could not make the shortcuts: {error}", {{"error", made.error.shown()}});
  } else if (made.places == desktop::ShortcutPlaces::kMenuAndDesktop) {
    msg_ = tr("The shortcuts are in your applications menu and on the desktop.");
  } else if (made.places == desktop::ShortcutPlaces::kMenuOnlyDesktopIsHome) {
    msg_ = tr("The shortcuts are in your applications menu only: your desktop folder is your home folder.");
  } else if (made.places == desktop::ShortcutPlaces::kMenuOnly) {
    msg_ = tr("The shortcuts are in your applications menu only: you have no desktop folder.");
  } else if (made.places == desktop::ShortcutPlaces::kStartMenu) {
    msg_ = tr("The shortcuts are in your Start menu: you have no desktop folder.");
  } else {
    msg_ = tr("The shortcuts are on your desktop.");
  }
}

void Flow::openFailed(const std::string& path, const Error& e) {
  // TRANSLATORS: {path} is a folder, a file or a web address; {error} the opener's or the system's reason.
  msg_ = tr("Could not open {path}: {error}", {{"path", path}, {"error", e.shown()}});
}

void Flow::stage(const Scene& s) {
  st_.game = s.game;
  gameValid_ = fx_.isGame(st_.game);
  found_ = s.found;
  details_ = s.details;
  outputTop_.reset();
  launchers_ = s.launchers;
  screen_ = s.screen;
  msg_.clear();
  reason_.clear();
  ask_ = ui::Ask::kNone;
  room_.reset();
}

// --- the buttons ---

void Flow::build() {
  gameValid_ = fx_.isGame(st_.game);  // the folder may have changed on disk since it was chosen
  if (!gameValid_ || building_ || removing_ || askAboutRoom()) return;
  fx_.saveState(toSave());
  if (!fx_.startBuild(st_)) return;
  building_ = true;
  reason_.clear();
  screen_ = Screen::kWork;
  msg_.clear();
  details_ = false;
  outputTop_.reset();
}

void Flow::cancel() {
  screen_ = Screen::kStart;
  msg_ = tr(pipeline::kCancelMessage);
  fx_.cancelBuild();
  readRoom();
}

void Flow::showStart() {
  screen_ = Screen::kStart;
  readRoom();
}

void Flow::chooseGame() {
  if (Error e = fx_.pickFolder(Folder::kGame, tr("The folder {game} is installed in", {{"game", m_.localGameName()}}))) msg_ = e.shown();
}

void Flow::chooseRoot() {
  if (Error e = fx_.pickFolder(Folder::kRoot, std::string(tr("Where to build it")))) msg_ = e.shown();
}

void Flow::play(const std::string& launcher) {
  if (starting_) return;
  if (!refreshLaunchers().empty()) {
    screen_ = Screen::kStart;
    return;
  }
  if (std::find(launchers_.begin(), launchers_.end(), launcher) == launchers_.end()) {
    msg_ = tr("Could not start it: {launcher} is no longer there.", {{"launcher", launcher}});
    if (launchers_.empty()) screen_ = Screen::kStart;
    return;
  }
  if (Error e = fx_.play(launcher)) {
    msg_ = tr("Could not start it: {error}", {{"error", e.shown()}});
    return;
  }
  starting_ = true;
  // TRANSLATORS: the message line once Play is pressed; {title} is the game's, such as Dravenhold.
  const std::string shown = msg_ = tr("Starting {title}\u2026", {{"title", m_.localTitle()}});
  fx_.after(kStartingShown, [this, shown] {
    starting_ = false;
    if (msg_ == shown) msg_.clear();
  });
}

void Flow::makeShortcuts() {
  if (makingShortcuts_) return;
  if (!refreshLaunchers().empty() || launchers_.empty()) {
    screen_ = Screen::kStart;
    return;
  }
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
    s.toolStep = p.toolStep;
    s.toolSteps = p.toolSteps;
    s.toolText = p.toolText;
    s.stepDone = p.stepDone;
    s.start = p.start;
    if (details_) s.output = ui::copyOutput(p.lines, p.dropped, p.lines.size(), outputTop_, ui::kWorkLines, {}, false);
  } else if (screen_ == Screen::kFail) {
    s.reason = p.reason;
    // The box ends with the last line that has text. An error in the line
    // the setup left unfinished counts too.
    const size_t end = ui::endOfText(p.lines);
    std::optional<int64_t> error = pipeline::firstError(p);
    if (!error && end == p.lines.size() && end > 0 && pipeline::holdsError(p.lines.back()))
      error = p.dropped + int64_t(end - 1);
    s.output = ui::copyOutput(p.lines, p.dropped, end, outputTop_, ui::kFailLines, error, true);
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
      v.toolStep = s.toolStep;
      v.toolSteps = s.toolSteps;
      v.toolText = std::move(s.toolText);
      v.stepDone = s.stepDone;
      v.elapsed = base::localDuration(std::chrono::duration<double>(s.now - s.start).count());
      if (details_) v.output = std::move(s.output);
      break;
    case Screen::kDone:
      v.buildFolder = repoDir();
      v.launchers = launchers_;
      v.rebuild = ui::rebuildLabel(st_.built, game::kCommit);
      break;
    case Screen::kFail:
      v.reason = s.reason.empty() ? reason_ : std::move(s.reason);
      v.output = std::move(s.output);
      v.hasLog = s.hasLog;
      break;
    case Screen::kRemove: v.remove = removeView(s); break;
  }
  viewQuestion(v);
  return v;
}

}  // namespace recomp::app
