// SPDX-License-Identifier: MIT
// Ticks as the window's loop gives them, for the tests of whole builds
// through App.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"

namespace recomp::app {

// Ticks a as the window's loop does (App::update, then 10 ms) until its
// build has handed over its outcome, at most ticks times. A tick that would
// close the window fails the test and ends the ticks.
inline void tickUntilBuilt(App& a, int ticks = 3000) {
  for (int i = 0; i < ticks && a.buildRun().running(); i++) {
    ASSERT_TRUE(a.update());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace recomp::app
