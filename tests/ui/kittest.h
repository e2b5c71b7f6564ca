// SPDX-License-Identifier: MIT
// A drawing kit over the embedded fonts, an image, and pixel probes in
// logical pixels.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/embedded.h"
#include "support/testutil.h"
#include "ui/kit.h"
#include "ui/screens.h"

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

// The bounding box of the pixels that differ from the background.
struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
};
inline Ink inked(const Image& img, Color background) {
  Ink b;
  const uint32_t p0 = pack(background);
  for (int y = 0; y < img.h; y++) {
    for (int x = 0; x < img.w; x++) {
      if (img.at(x, y) == p0) continue;
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

// A description as lines a table can hold: the role, the name whole, the
// value after " = ", a button's states in brackets, and two spaces in front
// of what a card holds. "button Build my recomp [focusable focused]",
// "progress = Step 4 of 11".
inline std::vector<std::string> describedLines(const Description& d) {
  static const char* const roles[] = {"group", "text", "button", "progress", "output", "alert"};
  std::vector<std::string> out;
  for (const Element& e : d.elements) {
    std::string line = e.parent ? "  " : "";
    line += roles[size_t(e.role)];
    if (!e.name.empty()) line += " " + e.name;
    if (!e.value.empty()) line += " = " + e.value;
    if (e.role == Role::kOutput && e.focusable) {
      line += e.focused ? " [focusable focused]" : " [focusable]";
    } else if (e.role == Role::kButton) {
      std::string states = e.enabled ? "" : " disabled";
      if (e.focusable) states += " focusable";
      if (e.focused) states += " focused";
      line += " [" + states.substr(1) + "]";
    }
    out.push_back(line);
  }
  return out;
}

// Buttons that do nothing, for frames drawn only to be looked at.
struct NoActions : Actions {
  void openRelease() override {}
  void chooseGame() override {}
  void chooseRoot() override {}
  void build() override {}
  void toggleDetails() override {}
  void cancel() override {}
  void play(const std::string&) override {}
  void makeShortcuts() override {}
  void openBuildFolder() override {}
  void showStart() override {}
  void openLog() override {}
  void scrollOutput(OutputTop) override {}
  void answer(bool) override {}
  void askRemove() override {}
  void remove() override {}
  void keep() override {}
};

// Every button's call, written down.
class Recording final : public Actions {
 public:
  std::vector<std::string> calls;
  void openRelease() override { calls.push_back("openRelease"); }
  void chooseGame() override { calls.push_back("chooseGame"); }
  void chooseRoot() override { calls.push_back("chooseRoot"); }
  void build() override { calls.push_back("build"); }
  void toggleDetails() override { calls.push_back("toggleDetails"); }
  void cancel() override { calls.push_back("cancel"); }
  void play(const std::string& launcher) override { calls.push_back("play " + launcher); }
  void makeShortcuts() override { calls.push_back("makeShortcuts"); }
  void openBuildFolder() override { calls.push_back("openBuildFolder"); }
  void showStart() override { calls.push_back("showStart"); }
  void openLog() override { calls.push_back("openLog"); }
  void scrollOutput(OutputTop top) override {
    calls.push_back("scrollOutput " + (top ? std::to_string(*top) : std::string("end")));
  }
  void answer(bool yes) override { calls.push_back(yes ? "answer yes" : "answer no"); }
  void askRemove() override { calls.push_back("askRemove"); }
  void remove() override { calls.push_back("remove"); }
  void keep() override { calls.push_back("keep"); }
};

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

  // Whether the frame shows exactly s drawn at (x, y) in c: the frame's
  // pixels over the text's line box are compared with s drawn there afresh
  // over the colour at the box's top-left corner.
  ::testing::AssertionResult shows(const std::string& s, double x, double y, double size, FontKind kind, Color c) {
    const double k = a->k;
    const int x0 = std::max(0, int(x * k) - 1), y0 = std::max(0, int(y * k));
    const int x1 = std::min(img.w, int((x + a->width(s, size, kind)) * k) + 3);
    const int y1 = std::min(img.h, int((y + 1.37 * size) * k) + 1);
    Image ref = img;
    const uint32_t under = img.at(x0, y0);
    for (int py = y0; py < y1; py++)
      for (int px = x0; px < x1; px++) ref.px[size_t(py) * size_t(ref.w) + size_t(px)] = under;
    a->text(ref, s, x, y, size, kind, c);
    for (int py = y0; py < y1; py++)
      for (int px = x0; px < x1; px++)
        if (ref.at(px, py) != img.at(px, py))
          return ::testing::AssertionFailure() << "\"" << s << "\" differs at device pixel " << px << "," << py;
    return ::testing::AssertionSuccess();
  }
};

}  // namespace recomp::ui
