// SPDX-License-Identifier: MIT
// The UI thread's part in the tests of whole builds: what a build's task
// queues runs as the UI thread's ticks would run it.
#pragma once
#include <chrono>
#include <thread>

#include "base/later.h"
#include "pipeline/build.h"

namespace recomp::pipeline {

// Runs what the build tasks queue on later, a tick every 10 ms, until run
// has handed over its outcome, at most 3000 ticks; whether it has.
inline bool settled(BuildRun& run, base::LaterQueue& later) {
  for (int i = 0; i < 3000 && run.running(); i++) {
    for (auto& fn : later.takeAll()) fn();
    if (run.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !run.running();
}

}  // namespace recomp::pipeline
