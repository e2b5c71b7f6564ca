// A real App in a private home folder, and pixel probes in logical pixels.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app.h"
#include "support/testutil.h"
#include "ui/raster.h"

inline std::string hex(Color c) {
  char b[16];
  std::snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
  return b;
}
inline std::ostream& operator<<(std::ostream& o, Color c) { return o << hex(c); }

class UiTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv env{{"HOME", tmp.path()},
                {"XDG_CONFIG_HOME", tmp.path() + "/config"},
                {"TMPDIR", tmp.path()},
                {"XDG_DATA_HOME", tmp.path() + "/data"}};
  std::unique_ptr<App> a;
  Image img;

  void SetUp() override { ASSERT_FALSE(newApp(a)) << "newApp failed"; }

  // What the shell does for a frame at scale k, without the tick.
  void draw(double k = 1) {
    a->in.scale = k;
    auto [w, h] = a->Layout(LW, LH);
    if (img.w != w || img.h != h) img.resize(w, h);
    a->Draw(img);
  }
  // One tick as the shell runs it: Layout, Update, Draw.
  bool tick(double k = 1) {
    a->in.scale = k;
    auto [w, h] = a->Layout(LW, LH);
    bool go = a->Update();
    if (img.w != w || img.h != h) img.resize(w, h);
    if (go) a->Draw(img);
    return go;
  }
  // The pixel under the logical point (x, y).
  Color at(double x, double y) const {
    return unpack(img.at(int(x * a->k), int(y * a->k)));
  }
  // Points the cursor at logical (x, y) as a device-pixel position.
  void pointAt(double x, double y) {
    a->in.cursorX = x * a->in.scale;
    a->in.cursorY = y * a->in.scale;
  }
  // A valid game folder for the embedded manifest.
  std::string gameFolder() {
    tmp.file("game/System/Dravenhold.exe");
    return tmp.path() + "/game";
  }
};
