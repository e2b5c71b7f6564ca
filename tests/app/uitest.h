// SPDX-License-Identifier: MIT
// A real App in a private home folder, and pixel probes in logical pixels.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "game/buildinfo.h"
#include "support/testutil.h"
#include "ui/kittest.h"  // the short names of the palette and the font kinds
#include "ui/raster.h"

namespace recomp::app {

using ui::Screen;
using game::kCommit;
using game::kVersion;

// The progress the screens show, replaced as one (screenshot staging does so).
inline void showProgress(App& a, const std::function<void(pipeline::Progress&)>& change) {
  pipeline::Progress p = a.run.progress();
  change(p);
  a.run.replaceProgress(std::move(p), a.run.logPath());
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
    return ui::unpack(img.at(int(x * a->kit.k), int(y * a->kit.k)));
  }
  // Points the cursor at logical (x, y), in device pixels at whatever scale
  // the next frame has.
  void pointAt(double x, double y) { pointer_ = {x, y}; }
  // Points the cursor at a device-pixel position.
  void pointDevice(double x, double y) {
    pointer_.reset();
    a->in.cursorX = x;
    a->in.cursorY = y;
  }
  // Whether the frame shows exactly s drawn at (x, y) in c: the frame's
  // pixels over the text's line box are compared with s drawn there afresh
  // over the colour at the box's top-left corner.
  ::testing::AssertionResult shows(const std::string& s, double x, double y, double size, ui::FontKind kind, ui::Color c) {
    const double k = a->kit.k;
    const int x0 = std::max(0, int(x * k) - 1), y0 = std::max(0, int(y * k));
    const int x1 = std::min(img.w, int((x + a->kit.width(s, size, kind)) * k) + 3);
    const int y1 = std::min(img.h, int((y + 1.37 * size) * k) + 1);
    ui::Image ref = img;
    const uint32_t under = img.at(x0, y0);
    for (int py = y0; py < y1; py++)
      for (int px = x0; px < x1; px++) ref.px[size_t(py) * size_t(ref.w) + size_t(px)] = under;
    a->kit.text(ref, s, x, y, size, kind, c);
    for (int py = y0; py < y1; py++)
      for (int px = x0; px < x1; px++)
        if (ref.at(px, py) != img.at(px, py))
          return ::testing::AssertionFailure() << "\"" << s << "\" differs at device pixel " << px << "," << py;
    return ::testing::AssertionSuccess();
  }
  void setScale(double k) {
    a->in.scale = k;
    if (pointer_) a->in.cursorX = pointer_->first * k, a->in.cursorY = pointer_->second * k;
  }
  std::optional<std::pair<double, double>> pointer_;

  // A valid game folder for the embedded manifest.
  std::string gameFolder() {
    tmp.file("game/System/Dravenhold.exe");
    return tmp.path() + "/game";
  }
};

}  // namespace recomp::app
