// SPDX-License-Identifier: MIT
// One build from the click to its outcome: the build task downloads the
// sources, runs the setup in a pseudo terminal, folds its output into the
// progress the screens show, and hands the outcome to the UI thread.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/lang.h"
#include "base/later.h"
#include "base/mutex.h"
#include "base/tasks.h"
#include "game/manifest.h"
#include "game/state.h"
#include "pipeline/outcome.h"
#include "pipeline/output.h"
#include "term/term.h"

namespace recomp::pipeline {

inline constexpr const char* kCancelMessage = base::textId("Stopped. Build again to carry on: finished steps are kept.");
inline constexpr const char* kFirstStepText = base::textId("Getting the recomp's source");
// The step text once every source is in place, until the setup's first
// progress line.
inline constexpr const char* kSetupStepText = base::textId("Running the setup");
// While what a successful setup made is written to the disk for good.
inline constexpr const char* kDurableStepText = base::textId("Writing the build to the disk");
// The file in the folder the user chose that a build holds locked
// (base::FileLock) from its checks to its outcome: one build at a time in
// a folder, whichever program runs it.
inline constexpr const char* kLockName = "build.lock";
// The variable that marks every process of a build, its value the run's
// id: the build folder's key, "-" and the run's own part. A build ends
// what an earlier run in its folder left (and, once its setup has ended,
// what that left) by it.
inline constexpr const char* kRunMarker = "TARNWICK_BUILD";

class BuildRun {
 public:
  // Called on the UI thread, through the later queue, once a build's task
  // has done its work; not for an abandoned build.
  using OnOutcome = std::function<void(Outcome)>;
  // Called on the UI thread, through the later queue, once a build's task
  // has found the folders in st to be the user's own, before it writes
  // anything else; not for a build stopped by its checks.
  using OnChecked = std::function<void(const game::State& st)>;

  // The manifest and the queues outlive the run; tasks are started in tasks.
  BuildRun(const game::Manifest& m, base::TaskSet& tasks, base::LaterQueue& later);
  BuildRun(const BuildRun&) = delete;
  BuildRun& operator=(const BuildRun&) = delete;

  // UI thread (or start-up). Starts a build of the folders in st, as they
  // are now: resets the progress, names its build log and starts the build
  // task, which checks the folders, locks st.root and makes the log before
  // it writes anything else (then onChecked). Refused (false) while the
  // last build has not yet handed over its outcome.
  bool start(const game::State& st, OnOutcome onOutcome, OnChecked onChecked = {}) EXCLUDES(mu_);
  // The build stops: before its next download or the setup, or, when the
  // setup runs, by killing its whole tree (which this waits for). Its
  // outcome is cancelled.
  void cancel() EXCLUDES(mu_);
  // As cancel, for a program that is closing: the build leaves no trace of
  // its end (no trailer in the build log, no line in the diagnostic log) and
  // hands over no outcome.
  void abandon() EXCLUDES(mu_);
  // From start until the outcome has been handed over.
  bool running() const EXCLUDES(mu_);

  // UI thread: the current build's log; empty before the first build, and
  // once a build that stopped before making its log has handed over. Named
  // at the build's start; once it has handed over, the name the log was
  // made under (with a number when another log had the name).
  const std::string& logPath() const { return logPath_; }
  // Calls fn with the progress under the lock: fn copies what it needs and
  // does nothing slow.
  void inspect(const std::function<void(const Progress&)>& fn) const EXCLUDES(mu_);
  // A copy of the whole progress.
  Progress progress() const EXCLUDES(mu_);
  // Replaces the progress and the log path (the screenshot mode's samples).
  void replaceProgress(Progress p, std::string logPath) EXCLUDES(mu_);

  // The build task's output: writes s to the build log (CR as LF) when there
  // is one, then folds it into the progress.
  void writeOutput(std::string_view s, std::FILE* logf) EXCLUDES(mu_);
  // A download's live figures: replace the current output line (s) and the
  // step text on screen (shown, in the user's language) only; the build log
  // gets the final figures alone.
  void showLiveLine(const std::string& s, const std::string& shown) EXCLUDES(mu_);
  // A finished line over the live one (a download's final figures, a
  // retry), written to the build log too.
  void writeOverLiveLine(const std::string& s, std::FILE* logf) EXCLUDES(mu_);

 private:
  struct Task;  // what one build's task works with
  void run(Task& t, std::stop_token shutdown);
  Outcome runSteps(Task& t);
  std::optional<Outcome> prepare(Task& t);
  std::optional<Outcome> download(Task& t);
  Outcome runSetup(Task& t);
  void finish(Task& t, Outcome o) EXCLUDES(mu_);
  bool cancelled() const EXCLUDES(mu_);
  // The reason shown, and its English for the diagnostic log.
  void setReason(const base::Message& m) EXCLUDES(mu_);
  void stop(bool leaveNoTrace) EXCLUDES(mu_);

  const game::Manifest& m_;
  base::TaskSet& tasks_;
  base::LaterQueue& later_;
  std::string logPath_;  // UI thread only

  mutable base::Mutex mu_;
  Progress progress_ GUARDED_BY(mu_);
  std::string reasonEnglish_ GUARDED_BY(mu_);  // progress_.reason as the diagnostic log says it
  bool running_ GUARDED_BY(mu_) = false;
  bool cancelled_ GUARDED_BY(mu_) = false;
  bool abandoned_ GUARDED_BY(mu_) = false;
  std::stop_source stop_ GUARDED_BY(mu_);           // the current build's downloads
  std::shared_ptr<term::Proc> proc_ GUARDED_BY(mu_);  // the running setup, if any
};

// The build log's path for a build that started at start.
std::string buildLogPath(const game::Manifest& m, const std::string& root, Clock::time_point start);
// "recomp installer: <repo> at <commit>, <os>/<arch>\ngame: ...\nbuilding in: ...\n"
std::string buildLogHeader(const game::Manifest& m, const game::State& st);

}  // namespace recomp::pipeline
