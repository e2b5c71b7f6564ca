// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "ui/text.h"
#include "kittest.h"

namespace {

using namespace recomp;
using namespace recomp::ui;

using Text = KitTest;

TEST_F(Text, BaselineIsOneAscentBelowTheTopOnAWholeRow) {
  for (double k : {1.0, 1.25, 2.0}) {
    for (FontKind kind : {regular, bold, mono}) {
      for (double size : {12.0, 13.0, 15.0, 17.0, 24.0, 28.0}) {
        SCOPED_TRACE(testing::Message() << "k " << k << " kind " << kind << " size " << size);
        a->k = k;
        img.resize(int(300 * k), int(60 * k));
        img.fill(bg);
        const double y = 10.3;
        a->text(img, "HIH", 20, y, size, kind, ink);
        const Face& f = a->face(size, kind);
        const int base = int(std::lround(y * k + f.ascent()));
        const Ink b = inked(img, bg);
        // Flat-bottomed letters end on the row above the baseline, and that
        // row is as solid as the stems above it: the edge is not smeared.
        EXPECT_EQ(b.y1, base - 1);
        auto rowMax = [&](int row) {
          int m = 0;
          for (int x = 0; x < img.w; x++) m = std::max(m, int(unpack(img.at(x, row)).r));
          return m;
        };
        EXPECT_GE(rowMax(base - 1), rowMax(base - 3) - 2);
        // Cap height is about 0.71 em above the baseline (a little more where
        // the x-height was rounded up).
        EXPECT_NEAR(base - b.y0, 0.72 * size * k, 1 + 0.06 * size * k);
      }
    }
  }
}

TEST_F(Text, DrawnTextEndsWhereItsWidthSays) {
  const char* samples[] = {"Build my recomp", "AVATAR Wave", "Dravenhold (recomp) m", "[4/11] Vostrel: m",
                           "\u00c4rger \u2026 \u00fcber"};
  for (double k : {1.0, 1.25, 2.0}) {
    for (const char* s : samples) {
      for (FontKind kind : {regular, bold, mono}) {
        SCOPED_TRACE(testing::Message() << "k " << k << " \"" << s << "\" kind " << kind);
        a->k = k;
        img.resize(int(400 * k), int(40 * k));
        img.fill(bg);
        const double x = 10.4;
        a->text(img, s, x, 5, 15, kind, ink);
        const double right = (x + a->width(s, 15, kind)) * k;
        const Ink b = inked(img, bg);
        // The last glyph's side bearing is small: its ink stops just short of the advance.
        EXPECT_LE(b.x1, right + 1);
        EXPECT_GE(b.x1, right - 3 * k);
        EXPECT_GE(b.x0, x * k - 1);
        EXPECT_LE(b.x0, x * k + 3 * k);
      }
    }
  }
}

TEST_F(Text, FullCoverageIsTheColourItself) {
  a->k = 2;
  img.resize(200, 100);
  img.fill(bg);
  const Color c{0xff, 0x6b, 0x6b, 255};
  a->text(img, "IHl", 10, 10, 24, bold, c);
  int exact = 0;
  for (uint32_t p : img.px) {
    Color q = unpack(p);
    exact += q == c;
    // Every pixel lies between the background and the colour.
    ASSERT_GE(q.r, bg.r);
    ASSERT_LE(q.r, c.r);
  }
  EXPECT_GT(exact, 100);  // stems several pixels wide at 48 device pixels
}

TEST_F(Text, TextOutsideTheImageIsClipped) {
  a->k = 1;
  img.resize(50, 20);
  img.fill(bg);
  a->text(img, "Clipped on every side", -30, -8, 28, regular, ink);
  a->text(img, "far away", 500, 500, 15, regular, ink);
  a->text(img, "", 5, 5, 15, regular, ink);
  EXPECT_NE(inked(img, bg).x1, -1);
}

TEST_F(Text, GlyphsAreCachedPerSubpixelOffset) {
  a->k = 1;
  Face& f = a->face(15, regular);
  const int g = f.glyph('e');
  EXPECT_NE(g, 0);
  const GlyphBitmap& b0 = f.bitmap(g, 0);
  EXPECT_EQ(&f.bitmap(g, 0), &b0);
  const GlyphBitmap& b2 = f.bitmap(g, 2);
  EXPECT_NE(&b2, &b0);
  EXPECT_NE(b2.px, b0.px);  // shifted by half a pixel
  EXPECT_EQ(f.glyph(U'\u2026') != 0, true);
}

}  // namespace
