// SPDX-License-Identifier: MIT
// One build's run: its start, its steps in order, the setup and its
// output, its end and cancel. The checks before anything is written are
// in build_checks.cpp, the sources' download in build_sources.cpp.
#include "pipeline/build.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "downloads/cache.h"
#include "game/buildinfo.h"
#include "game/launchers.h"
#include "pipeline/build_task.h"

namespace recomp::pipeline {

using namespace base;

namespace {

const char* archName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

}  // namespace

void writeLog(std::FILE* f, std::string_view s) {
  (void)std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

std::string withoutFullStop(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string buildLogPath(const game::Manifest& m, const std::string& root, Clock::time_point start) {
  std::time_t t = Clock::to_time_t(start);
  const std::tm lt = localTime(t);
  std::string stamp = strf("%04d%02d%02d-%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                           lt.tm_min, lt.tm_sec);
  return paths::join({root, "logs", m.name() + "-" + stamp + ".log"});
}

std::string buildLogHeader(const game::Manifest& m, const game::State& st) {
  return strf("recomp installer: %s at %s, %s/%s\ngame: %s\nbuilding in: %s\n", m.repo.c_str(),
              game::kCommit.c_str(), game::osName(), archName(), st.game.c_str(),
              game::repoDir(m, st.root).c_str());
}

BuildRun::BuildRun(const game::Manifest& m, base::TaskSet& tasks, base::LaterQueue& later)
    : m_(m), tasks_(tasks), later_(later) {}

bool BuildRun::start(const game::State& st, OnOutcome onOutcome, OnChecked onChecked) {
  const Clock::time_point now = Clock::now();
  auto t = std::make_shared<Task>();
  t->st = st;
  t->onOutcome = std::move(onOutcome);
  t->onChecked = std::move(onChecked);
  {
    MutexLock l(mu_);
    if (running_) return false;  // the last build has not handed over its outcome yet
    running_ = true;
    cancelled_ = abandoned_ = false;
    stop_ = std::stop_source();
    t->stop = stop_.get_token();
    progress_ = Progress();
    reasonEnglish_.clear();
    progress_.stepText = tr(kFirstStepText);
    progress_.start = now;
  }
  // Named now, made by the task once the folders are found sound.
  logPath_ = t->logPath = buildLogPath(m_, st.root, now);
  Error e = tasks_.spawn([this, t](std::stop_token shutdown) { run(*t, shutdown); });
  if (e) {
    setReason(Message("Could not start the build: {error}", {{"error", e.text()}}));
    finish(*t, Outcome::stoppedBeforeSetup());
  }
  return true;
}

void BuildRun::run(Task& t, std::stop_token shutdown) {
  // The program is closing: the build ends as it can and leaves no trace.
  std::stop_callback onShutdown(shutdown, [this] { abandon(); });
  finish(t, runSteps(t));
}

Outcome BuildRun::runSteps(Task& t) {
  if (std::optional<Outcome> stopped = prepare(t)) return *stopped;
  if (t.onChecked) later_.post([onChecked = t.onChecked, st = t.st] { onChecked(st); });
  if (std::optional<Outcome> stopped = download(t)) return *stopped;
  {
    MutexLock l(mu_);
    progress_.stepText = tr(kSetupStepText);
  }
  Outcome o = runSetup(t);
  if (!o.exitedWithZero()) return o;
  // A build counts as built only once it is on the disk: a power cut soon
  // after would otherwise leave the names of empty files behind a state
  // that says it is built. One call per disk among the folders it wrote in.
  std::string stepText;
  {
    MutexLock l(mu_);
    stepText = std::exchange(progress_.stepText, std::string(tr(kDurableStepText)));
  }
  std::vector<std::string> folders{t.st.root, game::repoDir(m_, t.st.root)};
  for (const game::Source& s : m_.sources) folders.push_back(paths::join({t.st.root, s.dir}));
  const auto began = std::chrono::steady_clock::now();
  Error synced = syncDisks(folders);
  {
    MutexLock l(mu_);
    progress_.stepText = std::move(stepText);  // the setup's last step, as it ended
  }
  if (Error e = synced) {
    writeOutput(e.text() + "\n", t.log.f);
    setReason(Message("Could not write the build to the disk: {error}.", {{"error", withoutFullStop(e.text())}}));
    return Outcome::stoppedBeforeSetup();
  }
  note(strf("the build is on the disk (%.2f s)",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()));
  // Archives of other commits are not needed again once this one has built.
  downloads::keepOnly(downloads::archiveCache(m_.repo), t.kept);
  return o;
}

// The setup in the build folder, its output read until it ends.
Outcome BuildRun::runSetup(Task& t) {
  std::vector<std::string> cmd = game::perOS(m_.setup);
  for (std::string& arg : cmd) arg = replaceAll(arg, "{game}", t.st.game);
  if (cmd.empty()) {
    setReason(Message("This installer has no setup command for {system}.", {{"system", game::osName()}}));
    return Outcome::stoppedBeforeSetup();
  }
  if (cancelled()) return Outcome::cancelled();
  std::string echo;
  for (const std::string& arg : cmd) echo += (echo.empty() ? "" : " ") + arg;
  writeOutput("\n> " + echo + "\n", t.log.f);
  std::unique_ptr<term::Proc> started;
  if (Error e = term::start(game::repoDir(m_, t.st.root), cmd[0], {cmd.begin() + 1, cmd.end()}, started,
                            {{kRunMarker, t.runId}})) {
    writeOutput(e.text() + "\n", t.log.f);
    setReason(Message("Could not start the setup: {error}", {{"error", e.text()}}));
    return Outcome::stoppedBeforeSetup();
  }
  std::shared_ptr<term::Proc> proc = std::move(started);
  bool killNow;
  {
    MutexLock l(mu_);
    proc_ = proc;
    killNow = cancelled_;  // cancelled while the setup was being started
  }
  if (killNow) proc->kill();
  char buf[4096];
  term::Cleaner cleaner;
  for (;;) {
    size_t n = 0;
    Error e = proc->read(buf, sizeof buf, n);
    if (n > 0) {
      std::string ready = cleaner.feed(std::string_view(buf, n));
      if (!ready.empty()) writeOutput(ready, t.log.f);
    }
    if (e) break;
  }
  std::string rest = cleaner.finish();
  if (!rest.empty()) writeOutput(rest, t.log.f);
  int64_t code = proc->wait();
  {
    MutexLock l(mu_);
    proc_.reset();
  }
  // The folder's lock is let go only once the setup's tree is gone: what
  // its leader left running (on Windows its job has ended it by now).
  if (int n = term::endMarked(kRunMarker, t.runId)) {
    writeOutput(strf("Ended %d process%s the setup left running.\n", n, n == 1 ? "" : "es"), t.log.f);
  }
  return Outcome::exited(code);
}

void BuildRun::finish(Task& t, Outcome o) {
  std::string reason;
  Clock::time_point started;
  bool abandoned;
  {
    MutexLock l(mu_);
    if (cancelled_) o = Outcome::cancelled();
    abandoned = abandoned_;
    // A cancelled build has no reason to give: the user stopped it.
    Message why = Message::both(reasonEnglish_, progress_.reason);
    if (why.empty() && !o.isCancelled()) why = Message::verbatim(stoppedReason(progress_.lines));  // the setup's own words
    if (why.empty() && !o.exitedWithZero() && !o.isCancelled())
      why = Message("The setup ended with exit code {code}.", {{"code", o.text()}});
    progress_.reason = upperFirst(why.shown());
    reason = o.isCancelled() ? "cancelled" : upperFirst(why.english());
    started = progress_.start;
  }
  // The next build in the folder may start from here on.
  t.lock.release();
  if (abandoned) return;  // the program is closing; the log simply ends
  // A build stopped before its log was made (a folder refused, the folder
  // locked) offers no log to open.
  const bool hasLog = t.log.f != nullptr;
  if (t.log.f) {
    double secs = std::chrono::duration<double>(Clock::now() - started).count();
    std::fprintf(t.log.f, "\n== exit code %s after %s\n", o.text().c_str(), durationText(secs).c_str());
    std::fclose(t.log.f);
    t.log.f = nullptr;
    note(strf("setup exit %s: %s (its output: %s)", o.text().c_str(), reason.c_str(), t.logPath.c_str()));
  } else {
    note(strf("setup exit %s: %s", o.text().c_str(), reason.c_str()));
  }
  later_.post([this, o, logPath = hasLog ? t.logPath : "", onOutcome = t.onOutcome] {
    logPath_ = logPath;
    {
      MutexLock l(mu_);
      running_ = false;
    }
    if (onOutcome) onOutcome(o);
  });
}

void BuildRun::cancel() { stop(false); }

void BuildRun::abandon() { stop(true); }

void BuildRun::stop(bool leaveNoTrace) {
  std::shared_ptr<term::Proc> proc;
  {
    MutexLock l(mu_);
    cancelled_ = true;
    if (leaveNoTrace) abandoned_ = true;
    stop_.request_stop();
    proc = proc_;
  }
  // Outside the lock: the kill waits until the tree is gone.
  if (proc) proc->kill();
}

bool BuildRun::running() const {
  MutexLock l(mu_);
  return running_;
}

bool BuildRun::cancelled() const {
  MutexLock l(mu_);
  return cancelled_;
}

void BuildRun::setReason(const Message& m) {
  MutexLock l(mu_);
  progress_.reason = m.shown();
  reasonEnglish_ = m.english();
}

void BuildRun::inspect(const std::function<void(const Progress&)>& fn) const {
  MutexLock l(mu_);
  fn(progress_);
}

Progress BuildRun::progress() const {
  MutexLock l(mu_);
  return progress_;
}

void BuildRun::replaceProgress(Progress p, std::string logPath) {
  logPath_ = std::move(logPath);
  MutexLock l(mu_);
  reasonEnglish_ = p.reason;
  progress_ = std::move(p);
}

void BuildRun::showLiveLine(const std::string& s, const std::string& shown) {
  MutexLock l(mu_);
  fold(progress_, "\r" + s);
  progress_.stepText = shown;
}

void BuildRun::writeOverLiveLine(const std::string& s, std::FILE* logf) {
  if (logf) writeLog(logf, s + "\n");
  MutexLock l(mu_);
  fold(progress_, "\r" + s + "\n");
}

void BuildRun::writeOutput(std::string_view s, std::FILE* logf) {
  if (logf) {
    std::string copy(s);
    for (char& c : copy)
      if (c == '\r') c = '\n';
    writeLog(logf, copy);
  }
  MutexLock l(mu_);
  fold(progress_, s);
}

}  // namespace recomp::pipeline
