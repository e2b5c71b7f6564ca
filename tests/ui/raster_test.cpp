// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "ui/raster.h"

namespace {

using namespace recomp;
using namespace recomp::ui;

constexpr Color black{0, 0, 0, 255};
constexpr Color white{255, 255, 255, 255};

Image blank(int w, int h) {
  Image img;
  img.resize(w, h);
  img.fill(black);
  return img;
}

// Coverage of a white shape on black, from the red channel.
double covered(const Image& img, int x, int y) { return unpack(img.at(x, y)).r / 255.0; }

double total(const Image& img) {
  double s = 0;
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) s += covered(img, x, y);
  return s;
}

TEST(Raster, BlendEndsAndMiddle) {
  const uint32_t dst = pack({10, 20, 30, 255}), src = pack({250, 120, 0, 255});
  EXPECT_EQ(blend(dst, src, 0), dst);
  EXPECT_EQ(blend(dst, src, 256), src);
  EXPECT_EQ(unpack(blend(dst, src, 128)), (Color{130, 70, 15, 255}));
}

TEST(Raster, RectangleCoverageIsTheCoveredArea) {
  struct Case {
    float x, y, w, h;
    int px, py;
    double want;
  } cases[] = {
      {1.5f, 0, 2, 1, 0, 0, 0},        // left of the rectangle
      {1.5f, 0, 2, 1, 1, 0, 0.5},      // half a column on the left
      {1.5f, 0, 2, 1, 2, 0, 1},        // whole
      {1.5f, 0, 2, 1, 3, 0, 0.5},      // half a column on the right
      {1.5f, 0, 2, 1, 4, 0, 0},        // right edge is outside
      {0.25f, 0.25f, 0.5f, 0.5f, 0, 0, 0.25},  // inside one pixel
      {2, 1, 1, 0.25f, 2, 1, 0.25},    // a quarter row
      {3.75f, 2.75f, 0.5f, 0.5f, 3, 2, 0.0625},  // a corner shared by four pixels
      {3.75f, 2.75f, 0.5f, 0.5f, 4, 3, 0.0625},
      {5, 5, -2, -1, 3, 4, 1},         // negative sizes extend left and up
      {5, 5, -2, -1, 5, 4, 0},
  };
  for (const Case& c : cases) {
    Image img = blank(8, 8);
    img.fillRect(c.x, c.y, c.w, c.h, white);
    EXPECT_NEAR(covered(img, c.px, c.py), c.want, 1.0 / 255)
        << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at pixel " << c.px << "," << c.py;
  }
}

TEST(Raster, RectangleTotalMatchesItsArea) {
  const float rects[][4] = {{0.3f, 0.7f, 10.2f, 5.1f}, {2.9f, 3.1f, 0.4f, 12.6f}, {7.5f, 1.25f, 3.5f, 3.5f}};
  for (const auto& r : rects) {
    Image img = blank(20, 20);
    img.fillRect(r[0], r[1], r[2], r[3], white);
    EXPECT_NEAR(total(img), double(r[2]) * r[3], 0.02 * r[2] * r[3]);
  }
}

TEST(Raster, RectangleIsClippedToTheImage) {
  Image img = blank(4, 3);
  img.fillRect(-10.5f, -2, 100, 100, white);
  EXPECT_DOUBLE_EQ(total(img), 12);
  img.fillRect(50, 50, 3, 3, black);  // entirely outside: nothing happens, nothing breaks
  img.fillRect(1, 1, 0, 5, black);    // empty
  EXPECT_DOUBLE_EQ(total(img), 12);
}

TEST(Raster, OpaqueRectangleCoversExactly) {
  Image img = blank(6, 6);
  const Color c{0x2a, 0x31, 0x42, 255};
  img.fillRect(1, 1, 4, 4, c);
  EXPECT_EQ(unpack(img.at(1, 1)), c);
  EXPECT_EQ(unpack(img.at(4, 4)), c);
  EXPECT_EQ(unpack(img.at(5, 5)), black);
  EXPECT_EQ(unpack(img.at(0, 3)), black);
}

TEST(Raster, CircleCoverageFollowsTheDistanceToTheEdge) {
  Image img = blank(40, 40);
  const double cx = 20.3, cy = 19.6, r = 8.4;
  img.fillCircle(float(cx), float(cy), float(r), white);
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 40; x++) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double want = std::clamp(r + 0.5 - d, 0.0, 1.0);
      ASSERT_NEAR(covered(img, x, y), want, 1.5 / 255) << "pixel " << x << "," << y;
    }
  }
  EXPECT_NEAR(total(img), std::numbers::pi * r * r, 0.01 * std::numbers::pi * r * r);
}

TEST(Raster, CircleIsClippedAndZeroRadiusDrawsNothing) {
  Image img = blank(10, 10);
  img.fillCircle(0, 0, 0, white);
  img.fillCircle(5, 5, -3, white);
  EXPECT_DOUBLE_EQ(total(img), 0);
  img.fillCircle(0, 0, 4, white);  // a quarter inside
  EXPECT_NEAR(total(img), std::numbers::pi * 16 / 4, 0.6);
  img.fillCircle(100, -50, 30, white);  // well outside
}

TEST(Raster, MaskBlendsThroughTheTable) {
  uint16_t lut[256];
  coverageLut(255, lut);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[255], 256);
  for (int v = 1; v < 256; v++) EXPECT_LE(lut[v - 1], lut[v]);
  uint16_t half[256];
  coverageLut(128, half);
  EXPECT_NEAR(half[255], 128, 1);

  const uint8_t mask[] = {0, 255, 255, 0, 255, 0};  // 3 × 2
  Image img = blank(4, 4);
  const Color c{0xe8, 0xea, 0xf0, 255};
  img.blendMask(mask, 3, 2, 3, -1, 3, c, lut);  // clipped on the left and at the bottom
  EXPECT_EQ(unpack(img.at(0, 3)), c);
  EXPECT_EQ(unpack(img.at(1, 3)), c);
  EXPECT_EQ(unpack(img.at(2, 3)), black);
  EXPECT_EQ(unpack(img.at(0, 2)), black);
}

// Drawing within a clip leaves the pixels outside it alone and gives those
// inside exactly what drawing without it gives.
TEST(Raster, AClipLimitsThePixelsAndChangesNothingWithin) {
  uint16_t lut[256];
  coverageLut(200, lut);
  std::vector<uint8_t> mask(12 * 30);
  for (size_t i = 0; i < mask.size(); i++) mask[i] = uint8_t(i * 37);
  const Color c{0x4a, 0x9e, 0xd8, 200};
  auto scene = [&](Image& img) {
    img.fill(black);
    img.fillRect(1.3f, 0.6f, 20.2f, 13.7f, c);
    img.fillCircle(12.4f, 8.7f, 6.3f, c);
    img.fillRoundRing(3.5f, 2.25f, 18, 9.5f, 4, 1.5f, c);
    img.blendMask(mask.data(), 12, 30, 12, 4, -9, c, lut);  // starts above the image
  };
  Image whole = blank(24, 20);
  scene(whole);
  const uint32_t sentinel = pack({1, 2, 3, 255});
  // Rows alone, and rectangles: through the shapes' partly covered first
  // and last columns, their whole ones, and beyond the image.
  const int all = std::numeric_limits<int>::max();
  struct Case {
    int left, top, right, bottom;
  } cases[] = {{0, 0, all, 1}, {0, 3, all, 7}, {0, 5, all, 5}, {0, 19, all, 40}, {0, -4, all, 2},
               {1, 3, 2, 12},  {2, 0, 21, 20}, {7, 6, 13, 11}, {20, 2, 40, 9},  {-5, 8, 1, 30}, {9, 9, 9, 15}};
  for (const Case& c : cases) {
    Image part = blank(24, 20);
    std::fill(part.px.begin(), part.px.end(), sentinel);
    {
      Clip clip(part, c.left, c.top, c.right, c.bottom);
      scene(part);
    }
    for (int y = 0; y < part.h; y++)
      for (int x = 0; x < part.w; x++) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        ASSERT_EQ(part.at(x, y), inside ? whole.at(x, y) : sentinel) << "clip [" << c.left << ", " << c.right
                                                                      << ") x [" << c.top << ", " << c.bottom
                                                                      << "), pixel " << x << ", " << y;
      }
    scene(part);  // the clip has ended with its scope
    EXPECT_EQ(part.px, whole.px) << "after the clip at " << c.left << ", " << c.top;
  }
}

TEST(Raster, RoundRingCoversItsBandAndNothingInside) {
  // A 20 x 10 rectangle at (10, 10), corners of 3, a band 2 wide around it.
  Image img = blank(40, 30);
  img.fillRoundRing(10, 10, 20, 10, 3, 2, white);
  struct Case {
    const char* where;
    int x, y;
    double want;
  } cases[] = {
      {"left band", 8, 15, 1},     {"left band, inner column", 9, 15, 1}, {"right band", 31, 15, 1},
      {"top band", 20, 8, 1},      {"bottom band", 20, 21, 1},            {"inside, at the edge", 10, 15, 0},
      {"inside", 20, 15, 0},       {"outside the band", 7, 15, 0},        {"outside, below", 20, 22, 0},
      {"the far corner", 7, 7, 0}, {"inside the box, outside its rounded corner", 10, 10, 1},
      {"inside, near the corner", 11, 11, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(covered(img, c.x, c.y), c.want, 0.01) << c.where;
  // The band around the corner is partly covered, on its arc: between 0 and 1.
  const double corner = covered(img, 9, 9);
  EXPECT_GT(corner, 0.05);
  EXPECT_LT(corner, 0.95);
  // About the band's area: the outer rounded rectangle less the inner one.
  const double pi = std::numbers::pi;
  const double outer = 24.0 * 14 - (4 - pi) * 25, inner = 20.0 * 10 - (4 - pi) * 9;
  EXPECT_NEAR(total(img), outer - inner, 1.5);
}

TEST(Raster, RoundRingOfNoSizeDrawsNothing) {
  for (float t : {0.0f, -1.0f}) {
    Image img = blank(20, 20);
    img.fillRoundRing(5, 5, 10, 10, 2, t, white);
    EXPECT_EQ(total(img), 0) << t;
  }
  Image img = blank(20, 20);
  img.fillRoundRing(5, 5, 0, 10, 2, 2, white);
  EXPECT_EQ(total(img), 0);
}

}  // namespace
