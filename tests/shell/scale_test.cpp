// SPDX-License-Identifier: MIT
#include "shell/scale.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace recomp::shell {
namespace {

TEST(Scale, TheFirstSourceGivenRoundedAndFitted) {
  struct Case {
    const char* name;
    ScaleSources s;
    int usableW, usableH;
    double want;
  } cases[] = {
      {"nothing", {}, 1920, 1080, 1},
      {"Xft.dpi 192", {.xftDpi = 192}, 3840, 2160, 2},
      {"Xft.dpi 144", {.xftDpi = 144}, 3840, 2160, 1.5},
      {"Xft.dpi 120 rounds to a quarter", {.xftDpi = 120}, 3840, 2160, 1.25},
      {"Xft.dpi 110, the nearest quarter", {.xftDpi = 110}, 3840, 2160, 1.25},
      {"Xft.dpi 100", {.xftDpi = 100}, 3840, 2160, 1},
      {"Xft.dpi 72 is never below 1", {.xftDpi = 72}, 3840, 2160, 1},
      {"GDK_SCALE before Xft.dpi", {.gdkScale = 1, .xftDpi = 192}, 3840, 2160, 1},
      {"SDL's ratio before GDK_SCALE", {.sdlRatio = 2, .gdkScale = 3}, 3840, 2160, 2},
      {"QT_SCALE_FACTOR last", {.qtScale = 1.5}, 3840, 2160, 1.5},
      {"Xft.dpi before QT_SCALE_FACTOR", {.xftDpi = 96, .qtScale = 2}, 3840, 2160, 1},
      {"forced first", {.forced = 1.75, .sdlRatio = 1, .gdkScale = 2}, 3840, 2160, 1.75},
      {"at most 4", {.forced = 9}, 9000, 9000, 4},
      {"lowered to fit 1280 x 1024", {.xftDpi = 192}, 1280, 1024, 1.25},
      {"lowered to fit in height", {.xftDpi = 192}, 3840, 1000, 1.5},
      {"1800 x 1160 fits exactly", {.xftDpi = 192}, 1800, 1160, 2},
      {"never below 1", {.xftDpi = 192}, 800, 600, 1},
      {"unknown bounds", {.xftDpi = 288}, 0, 0, 3},
      {"Wayland's 2, counted in window units", {.sdlRatio = 2}, 1000, 700, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseScale(c.s, c.usableW, c.usableH), c.want) << c.name;
}

TEST(Scale, XftDpiFromTheResourceDatabase) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"Xft.dpi:\t192\n", 192},
      {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"Xft.dpi: 96", 96},
      {"Xft.dpi:\t120.5\n", 120.5},
      {"", std::nullopt},
      {"Xft.antialias:\t1\n", std::nullopt},
      {"Xft.dpi:\tbig\n", std::nullopt},
      {"Xft.dpix:\t192\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(xftDpiFrom(c.text), c.want) << c.text;
}

TEST(Scale, FromTheEnvironment) {
  ScopedEnv env{{"TARNWICK_SCALE", "1.5"}, {"GDK_SCALE", "2"}, {"QT_SCALE_FACTOR", "x"}};
  const ScaleSources s = scaleFromEnvironment();
  EXPECT_EQ(s.forced, 1.5);
  EXPECT_EQ(s.gdkScale, 2);
  EXPECT_EQ(s.qtScale, std::nullopt);
  EXPECT_EQ(s.xftDpi, std::nullopt);
  EXPECT_EQ(s.sdlRatio, 1);
  for (const char* bad : {"", "0", "-1", "2x", "nan", "inf"}) EXPECT_EQ(positiveNumber(bad), std::nullopt) << bad;
  EXPECT_EQ(positiveNumber(nullptr), std::nullopt);
  EXPECT_EQ(positiveNumber("1.25"), 1.25);
}

}  // namespace
}  // namespace recomp::shell
