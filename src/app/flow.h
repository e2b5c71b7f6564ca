// SPDX-License-Identifier: MIT
// The screen flow: which screen shows, the message line, the game and build
// folders, what each button does and what a build's outcome changes. Plain
// code with no I/O, no threads and no clock: it takes events (the buttons,
// a folder chosen, a build's outcome) and asks for work through Effects,
// which App carries out (app/app.h). Tests drive it with a fake Effects.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/removal.h"
#include "base/error.h"
#include "base/room.h"
#include "desktop/desktop.h"
#include "game/launchers.h"
#include "game/manifest.h"
#include "game/state.h"
#include "pipeline/outcome.h"
#include "pipeline/output.h"
#include "ui/outside.h"
#include "ui/screens.h"

namespace recomp::app {

// The start screen's line when the last build's launchers are there but
// empty: the disk lost what the build wrote (a power cut).
inline constexpr const char* kInterruptedMessage = base::textId("The last build was interrupted; build again to finish it.");

// Which folder a dialog chooses.
enum class Folder { kGame, kRoot };

// The work the flow asks for, on the UI thread in the order asked. The
// answers of the slow ones come back later as the flow's events.
class Effects {
 public:
  virtual ~Effects() = default;
  // The manifest's file test on a folder (a few file look-ups). The flow
  // asks at start-up, when a folder is chosen and when a build is asked for.
  virtual bool isGame(const std::string& dir) = 0;
  // The launchers in the build folder under root that the user may run
  // (game::trustedLaunchers: who can change the folders and each launcher,
  // then a directory listing), or why none may be. The flow asks again
  // before Play and before shortcuts: the folders may have changed since.
  virtual game::Launchers findLaunchers(const std::string& root) = 0;
  // Whether every one of them has bytes (a look at each): a build cut off
  // by a power cut can leave the names of empty files.
  virtual bool launchersHaveBytes(const std::vector<std::string>& launchers) = 0;
  // Writes the state file.
  virtual void saveState(const game::State& st) = 0;
  // Starts a build of the folders in st; once its checks of the folders
  // have passed it says so (buildChecked), and its outcome comes back as
  // buildEnded. False when the last build has not handed over its outcome.
  virtual bool startBuild(const game::State& st) = 0;
  virtual void cancelBuild() = 0;
  // Shows the folder dialog; a choice comes back as folderChosen. The error
  // says why there is no dialog.
  virtual Error pickFolder(Folder which, const std::string& title) = 0;
  virtual Error play(const std::string& launcher) = 0;
  // Makes a shortcut for each launcher; the result comes back as shortcutsMade.
  virtual void makeShortcuts(const std::vector<std::string>& launchers) = 0;
  // Hands a folder, the current build log or the newer release's page to
  // the system's handler; a failure comes back as openFailed.
  virtual void openFolder(const std::string& path) = 0;
  virtual void openLog() = 0;
  virtual void openRelease() = 0;
  // Measures what removing the build of st takes away, in a task; the plan
  // comes back as removalMeasured.
  virtual void measureRemoval(const game::State& st) = 0;
  // Removes it in a task, its progress in the snapshot; the result comes
  // back as removalEnded.
  virtual void startRemoval(const game::State& st) = 0;
  // After a successful build: its entry in Apps & features (Windows), in a
  // task.
  virtual void recordInstall(const game::State& st) = 0;
  // Runs event on the UI thread once delay has passed (a tick later at most).
  virtual void after(std::chrono::milliseconds delay, std::function<void()> event) = 0;
  // The room free on the disk of dir (through its deepest folder that
  // exists); none when it cannot be read.
  virtual std::optional<base::Room> freeRoom(const std::string& dir) = 0;
};

// What a frame shows of the world beyond the flow, taken as it is made.
struct Snapshot {
  int64_t frame = 0;  // ticks so far: moves the progress bar's highlight
  pipeline::Clock::time_point now;
  std::string newTag;   // a newer release's tag; empty for none
  bool hasLog = false;  // the current build log, to open
  // Of the build's progress, what the screen on show needs (copyProgress).
  int64_t step = 0, steps = 0;
  std::string stepText;
  int64_t toolStep = 0, toolSteps = 0;
  std::string toolText;
  double stepDone = 0;
  pipeline::Clock::time_point start;
  std::string reason;
  ui::OutputView output;  // what the output box shows of the output
  uint64_t removed = 0, toRemove = 0;  // the removal's progress, in bytes
};

// What start-up found before the first screen.
struct Start {
  game::State st;
  std::string how;  // how the game folder was found, for the start screen
};

// A screen as a whole: the screenshot mode's samples.
struct Scene {
  ui::Screen screen = ui::Screen::kStart;
  std::string game, found;  // the game folder and how it was found
  bool details = false;
  std::vector<std::string> launchers;
};

class Flow final : public ui::Actions {
 public:
  Flow(game::Manifest m, Start start, Effects& fx);
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

  // --- events ---
  // Start-up: checks the game folder and finds the launchers; with some,
  // all of them with bytes, the done screen comes first. With an empty
  // one the start screen says that the last build was interrupted.
  void begin();
  // A folder dialog's choice.
  void folderChosen(Folder which, const std::string& dir);
  // A build found the folders in st to be the user's own: only now is its
  // root saved as the one to build in (and to offer launchers from).
  void buildChecked(const game::State& st);
  // A build's outcome, once its task has handed it over. A setup that ended
  // with 0 but left no launcher fails, with a reason that says so, as does
  // one whose launchers others could change.
  void buildEnded(pipeline::Outcome o);
  void shortcutsMade(const desktop::Shortcuts& made);
  // The system's handler could not open path (the opener missing, or
  // failing once started).
  void openFailed(const std::string& path, const Error& e);
  // Puts the flow into s at once, with the message cleared and no effect
  // but the game folder's check.
  void stage(const Scene& s);
  // The window's close button (app/questions.cpp): with no build running,
  // the flow closes at once (closing); during a build it asks first, and
  // pressed again while it asks, it keeps building.
  void closeWindow();
  // Reads the room on the build folder's disk, which the start screen
  // shows: when the screen opens and when the folder changes.
  void readRoom();

  // --- the buttons ---
  void openRelease() override;
  void chooseGame() override;
  void chooseRoot() override;
  // Starts a build when the game folder passes the file test and the last
  // build has handed over its outcome: saves the state (with the root last
  // found sound, see buildChecked), shows the work screen.
  void build() override;
  void toggleDetails() override { details_ = !details_; }
  void cancel() override;
  // Finds the launchers again first: a launcher no longer offered (the
  // folders refused, or it is gone) is not started. Starts the launcher and
  // says so for kStartingShown; a second press meanwhile starts nothing.
  void play(const std::string& launcher) override;
  static constexpr std::chrono::milliseconds kStartingShown{3000};
  // Asks once: further presses wait for the answer. Finds the launchers
  // again first, as play does.
  void makeShortcuts() override;
  void openBuildFolder() override;
  void showStart() override;
  void openLog() override;
  void scrollOutput(ui::OutputTop top) override { outputTop_ = top; }
  void answer(bool yes) override;

  // --- the removal (app/flow_remove.cpp) ---
  // "Remove…": the removal's screen, measuring first; not while a build runs.
  void askRemove() override;
  // "Remove": once measured, with something to remove.
  void remove() override;
  // "Keep": back to the screen the removal was asked from.
  void keep() override;
  void removalMeasured(RemovalPlan plan);
  // The state loses the built commit and the shortcuts removed; a removal
  // that stopped shows why, with what is left measured anew.
  void removalEnded(RemovalResult r);
  bool removing() const { return removing_; }

  // --- what a frame shows ---
  // Whether the screen on show draws the build's progress.
  bool showsProgress() const { return screen_ == ui::Screen::kWork || screen_ == ui::Screen::kFail; }
  // Copies from p into s what the screen on show draws: called under the
  // build's lock, it copies no more than that.
  void copyProgress(const pipeline::Progress& p, Snapshot& s) const;
  ui::View view(Snapshot&& s) const;
  // What the program shows outside its window with v on screen
  // (app/outside.cpp).
  ui::Outside outside(const ui::View& v) const;

  // --- the state ---
  const game::Manifest& manifest() const { return m_; }
  const game::State& state() const { return st_; }
  // The build folder under the chosen root.
  const std::string& repoDir() const { return repoDir_; }
  ui::Screen screen() const { return screen_; }
  const std::string& message() const { return msg_; }
  bool details() const { return details_; }
  // Where the output box stands; none at the end.
  ui::OutputTop outputTop() const { return outputTop_; }
  const std::string& found() const { return found_; }
  bool gameValid() const { return gameValid_; }
  const std::vector<std::string>& launchers() const { return launchers_; }
  // From a build's start until its outcome has been handed over.
  bool building() const { return building_; }
  // The question on show, if any.
  ui::Ask asking() const { return ask_; }
  // The window is to close now: asked with no build running, or Stop and close.
  bool closing() const { return closing_; }
  const std::optional<base::Room>& room() const { return room_; }

 private:
  // Finds the launchers; a refusal shows on the message line and leaves
  // none. Gives back the refusal.
  std::string refreshLaunchers();
  // The state to save: st_ with the root last found sound.
  game::State toSave() const {
    game::State s = st_;
    s.root = savedRoot_;
    return s;
  }

  const game::Manifest m_;
  Effects& fx_;
  game::State st_;
  std::string savedRoot_;  // the root as the state file has it: loaded, or checked by a build
  std::string repoDir_;  // follows st_.root: every frame of two screens shows it
  std::string found_;
  bool gameValid_ = false;  // st_.game passed the file test when last checked
  std::vector<std::string> launchers_;
  ui::Screen screen_ = ui::Screen::kStart;
  std::string msg_;       // the line at the bottom of every screen
  bool details_ = false;  // the work screen shows the output
  ui::OutputTop outputTop_;  // where the output box stands: a build and a failure start at the end
  bool building_ = false;
  bool makingShortcuts_ = false;
  bool starting_ = false;  // a launcher was started less than kStartingShown ago
  // The failure screen's reason when the build gave none: the flow alone
  // knows that a setup's success left no launcher.
  std::string reason_;
  // The questions (app/questions.cpp) and what the window shows outside.
  bool askAboutRoom();
  void viewQuestion(ui::View& v) const;
  ui::Ask ask_ = ui::Ask::kNone;
  bool closing_ = false;
  std::optional<base::Room> room_;  // of the build folder's disk, when last read
  uint64_t ended_ = 0;              // builds that ended with a success or a failure
  // The removal: its plan, where it stands, why the last one stopped, and
  // the screen it was asked from.
  ui::RemoveView removeView(const Snapshot& s) const;
  RemovalPlan plan_;
  ui::RemovePhase removePhase_ = ui::RemovePhase::kMeasuring;
  std::string removeReason_;
  ui::Screen beforeRemove_ = ui::Screen::kStart;
  bool removing_ = false;
};

}  // namespace recomp::app
