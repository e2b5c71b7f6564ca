// SPDX-License-Identifier: MIT
// A drawing kit over the embedded fonts, an image, and pixel probes in
// logical pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/embedded.h"
#include "support/testutil.h"
#include "ui/kit.h"

namespace recomp::ui {

inline std::string hex(Color c) {
  char b[16];
  std::snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
  return b;
}
inline std::ostream& operator<<(std::ostream& o, Color c) { return o << hex(c); }
inline std::ostream& operator<<(std::ostream& o, FontKind k) { return o << "font kind " << int(k); }

// Short names for the tests' tables.
inline constexpr FontKind regular = FontKind::kRegular, bold = FontKind::kBold, mono = FontKind::kMono;
inline constexpr Color bg = kBg, panel = kPanel, edge = kEdge, ink = kInk, dim = kDim, good = kGood, warn = kWarn,
                       bad = kBad;
inline constexpr int LW = kLogicalWidth, LH = kLogicalHeight;

// The embedded fonts, parsed.
inline const Fonts& testFonts() {
  static const Fonts fonts = [] {
    Fonts f;
    for (size_t kind = 0; kind < kFontKinds; kind++) {
      app::Blob b = app::embeddedFont(FontKind(kind));
      EXPECT_OK(parseFont(b.data, b.size, "test", f[kind]));
    }
    return f;
  }();
  return fonts;
}

class KitTest : public ::testing::Test {
 protected:
  std::unique_ptr<Kit> a = std::make_unique<Kit>(testFonts(), Color{212, 87, 42, 255});
  Image img;
  Input in;

  // The pixel under the logical point (x, y).
  Color at(double x, double y) const { return unpack(img.at(int(x * a->k), int(y * a->k))); }
  // Points the cursor at logical (x, y), in device pixels at whatever scale
  // the next frame has.
  void pointAt(double x, double y) { pointer_ = {x, y}; }
  void setScale(double k) {
    a->k = k;
    in.scale = k;
    if (pointer_) in.cursorX = pointer_->first * k, in.cursorY = pointer_->second * k;
  }
  std::optional<std::pair<double, double>> pointer_;
};

}  // namespace recomp::ui
