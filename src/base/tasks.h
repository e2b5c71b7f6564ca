// SPDX-License-Identifier: MIT
// The program's background threads, owned. A task is a function that runs
// on a thread of its own and is told through its stop token when it should
// end early; the set joins every task, so nothing a task uses may go before
// the set has ended it. No thread of ours is ever detached.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <stop_token>
#include <thread>

#include "base/error.h"
#include "base/mutex.h"

namespace recomp::base {

class TaskSet {
 public:
  using Fn = std::function<void(std::stop_token)>;

  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  // Asks every task to stop, then joins them all, however long they take.
  ~TaskSet();

  // Runs fn on a new thread. Tasks that have ended are joined first. Fails
  // only when the system cannot make a thread.
  Error spawn(Fn fn) EXCLUDES(mu_);
  // Asks every running task to stop; returns at once.
  void requestStop() EXCLUDES(mu_);
  // Asks every task to stop and waits until all have ended or the bound has
  // passed. True when none is left; the ended ones are joined either way.
  bool stopAndWait(std::chrono::milliseconds bound) EXCLUDES(mu_);
  // Tasks that have not ended yet.
  size_t running() const EXCLUDES(mu_);

 private:
  struct Task {
    std::jthread thread;
    bool done = false;
  };
  // Moves the ended tasks out, to be joined without the lock.
  std::list<Task> takeEnded() REQUIRES(mu_);

  mutable Mutex mu_;
  CondVar ended_;
  std::list<Task> tasks_ GUARDED_BY(mu_);
};

}  // namespace recomp::base
