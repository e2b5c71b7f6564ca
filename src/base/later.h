// SPDX-License-Identifier: MIT
// The later queue: the only way a background task makes the UI thread act.
// A task posts a closure; the UI thread takes the whole queue once per tick
// and runs the closures in order, without any lock held.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "base/mutex.h"

namespace recomp::base {

class LaterQueue {
 public:
  using Fn = std::function<void()>;
  void post(Fn fn) EXCLUDES(mu_) {
    MutexLock l(mu_);
    queue_.push_back(std::move(fn));
  }
  std::vector<Fn> takeAll() EXCLUDES(mu_) {
    std::vector<Fn> out;
    MutexLock l(mu_);
    out.swap(queue_);
    return out;
  }

 private:
  Mutex mu_;
  std::vector<Fn> queue_ GUARDED_BY(mu_);
};

}  // namespace recomp::base
