// SPDX-License-Identifier: MIT
// A real App in a private home folder, driven as the window's loop drives
// it, and pixel probes in logical pixels.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "game/buildinfo.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "ui/kittest.h"  // the short names of the palette and the font kinds
#include "ui/raster.h"

namespace recomp::app {

using ui::Screen;
using game::kCommit;
using game::kVersion;

// Puts the flow on screen s, with the rest as it is.
inline void show(App& a, Screen s) {
  const Flow& f = a.flow();
  a.flow().stage({s, f.state().game, f.found(), f.details(), f.launchers()});
}
// The same with the output box shown or hidden.
inline void showDetails(App& a, bool details) {
  const Flow& f = a.flow();
  a.flow().stage({f.screen(), f.state().game, f.found(), details, f.launchers()});
}
// The same with another game folder.
inline void useGame(App& a, const std::string& game) {
  const Flow& f = a.flow();
  a.flow().stage({f.screen(), game, f.found(), f.details(), f.launchers()});
}

class UiTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv env{{"HOME", tmp.path()},
                {"XDG_CONFIG_HOME", tmp.path() + "/config"},
                {"TMPDIR", tmp.path()},
                {"XDG_DATA_HOME", tmp.path() + "/data"},
                // The same folders as Windows finds them.
                {"USERPROFILE", tmp.path()},
                {"APPDATA", tmp.path() + "/config"},
                {"TMP", tmp.path()},
                {"TEMP", tmp.path()}};
  std::unique_ptr<App> a;
  ui::Image img;

  void SetUp() override { ASSERT_FALSE(newApp(a)) << "newApp failed"; }

  // What the shell does for a frame at scale k, without the tick.
  void draw(double k = 1) {
    setScale(k);
    auto [w, h] = a->layout(ui::kLogicalWidth, ui::kLogicalHeight);
    if (img.w != w || img.h != h) img.resize(w, h);
    a->draw(img);
  }
  // One tick as the shell runs it: Layout, Update, Draw.
  bool tick(double k = 1) {
    setScale(k);
    auto [w, h] = a->layout(ui::kLogicalWidth, ui::kLogicalHeight);
    bool go = a->update();
    if (img.w != w || img.h != h) img.resize(w, h);
    if (go) a->draw(img);
    return go;
  }
  // The pixel under the logical point (x, y).
  ui::Color at(double x, double y) const {
    return ui::unpack(img.at(int(x * a->kit().k), int(y * a->kit().k)));
  }
  // Points the cursor at logical (x, y), in device pixels at whatever scale
  // the next frame has.
  void pointAt(double x, double y) { pointer_ = {x, y}; }
  // Points the cursor at a device-pixel position.
  void pointDevice(double x, double y) {
    pointer_.reset();
    a->input().cursorX = x;
    a->input().cursorY = y;
  }
  void setScale(double k) {
    a->input().scale = k;
    if (pointer_) a->input().cursorX = pointer_->first * k, a->input().cursorY = pointer_->second * k;
  }
  std::optional<std::pair<double, double>> pointer_;

  // A valid game folder for the embedded manifest.
  std::string gameFolder() {
    tmp.file("game/System/Dravenhold.exe");
    return tmp.path() + "/game";
  }
};

// A code host whose archives stall until released: the build's task stays
// in its first download.
class Stalled : public UiTest {
 protected:
  fake::CodeHost host;
  ScopedEnv hostEnv{{"TARNWICK_ARCHIVE_URL", host.url()}};

  void SetUp() override {
    UiTest::SetUp();
    fake::Reply stall(200, "not a zip");
    stall.stall = true;
    host.on("/qorvane/dravenhold-recomp/archive/" + kCommit + ".zip", stall);
    host.on("/qorvane/ferrotool/archive/" + a->flow().manifest().sources[0].ref + ".zip", stall);
    useGame(*a, gameFolder());
  }
  void TearDown() override {
    host.release();
    a.reset();  // ends the build's task while the host still answers
  }
  // Ticks until the build's outcome has been handed over.
  void settle() {
    for (int i = 0; i < 1000 && a->buildRun().running(); i++) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(a->buildRun().running()) << "the build's task did not end";
  }
};

}  // namespace recomp::app
