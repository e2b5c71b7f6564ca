// SPDX-License-Identifier: MIT
// The removal's effects: measuring, removing and the entry a build leaves,
// each in a task whose answer reaches the flow through the later queue.
#include "app/app.h"
#include "app/removal.h"
#include "base/log.h"
#include "desktop/uninstall.h"

namespace recomp::app {

using namespace base;

// The trees can hold tens of thousands of files: never on the UI thread.
void App::measureRemoval(const game::State& st) {
  Error e = tasks_.spawn([this, st](std::stop_token stop) {
    RemovalPlan plan = planRemoval(flow_.manifest(), st, stop);
    later_.post([this, plan = std::move(plan)] { flow_.removalMeasured(plan); });
  });
  if (e) {
    RemovalPlan none;
    none.refused = Message("Could not look at the build: {error}", {{"error", e.text()}});
    later_.post([this, none] { flow_.removalMeasured(none); });
  }
}

void App::startRemoval(const game::State& st) {
  removal_.reset(0);
  Error e = tasks_.spawn([this, st](std::stop_token stop) {
    RemovalResult r = removeBuild(flow_.manifest(), st, removal_, stop);
    if (r.error) note("the removal stopped: " + r.error.text());
    else note(removedMessage(r.freed).english());
    later_.post([this, r] { flow_.removalEnded(r); });
  });
  if (e) {
    RemovalResult r;
    r.error = Error::said(Message("Could not start the removal: {error}", {{"error", e.text()}}));
    later_.post([this, r] { flow_.removalEnded(r); });
  }
}

// It measures the build for its size: in a task too.
void App::recordInstall(const game::State& st) {
  if (!desktop::kHasInstallEntries) return;
  noteIgnored("starting the entry in Apps & features", tasks_.spawn([this, st](std::stop_token) {
    noteIgnored("writing the entry in Apps & features", app::recordInstall(flow_.manifest(), st));
  }));
}

}  // namespace recomp::app
