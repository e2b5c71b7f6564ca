// SPDX-License-Identifier: MIT
#include "base/tasks.h"

#include <system_error>
#include <vector>

namespace recomp::base {

TaskSet::~TaskSet() {
  std::list<Task> all;
  {
    MutexLock l(mu_);
    all.splice(all.end(), tasks_);
  }
  // Each jthread asks its task to stop and joins it as it goes. A task still
  // marks itself done through its iterator, which splice left valid.
  for (Task& t : all) t.thread.request_stop();
  all.clear();
}

std::list<TaskSet::Task> TaskSet::takeEnded() {
  std::list<Task> ended;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    if (it->done) ended.splice(ended.end(), tasks_, it);
    it = next;
  }
  return ended;
}

Error TaskSet::spawn(Fn fn) {
  std::list<Task> ended;
  MutexLock l(mu_);
  ended = takeEnded();  // joined when this returns, after the lock is gone
  tasks_.emplace_back();
  auto it = std::prev(tasks_.end());
  try {
    it->thread = std::jthread([this, it, fn = std::move(fn)](std::stop_token stop) {
      fn(stop);
      MutexLock done(mu_);
      it->done = true;
      ended_.notifyAll();
    });
  } catch (const std::system_error& e) {
    tasks_.erase(it);
    return Error::of(std::string("cannot start a task: ") + e.what());
  }
  return {};
}

void TaskSet::requestStop() {
  // Stop callbacks run in this thread and may block (a process tree being
  // killed): they run without the lock, so the tasks can still end.
  std::vector<std::stop_source> sources;
  {
    MutexLock l(mu_);
    for (Task& t : tasks_) sources.push_back(t.thread.get_stop_source());
  }
  for (std::stop_source& s : sources) s.request_stop();
}

bool TaskSet::stopAndWait(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  requestStop();
  std::list<Task> ended;
  bool all;
  {
    MutexLock l(mu_);
    for (;;) {
      ended.splice(ended.end(), takeEnded());
      if (tasks_.empty() || !ended_.waitUntil(mu_, deadline)) break;
    }
    ended.splice(ended.end(), takeEnded());
    all = tasks_.empty();
  }
  return all;
}

size_t TaskSet::running() const {
  MutexLock l(mu_);
  size_t n = 0;
  for (const Task& t : tasks_) n += t.done ? 0 : 1;
  return n;
}

}  // namespace recomp::base
