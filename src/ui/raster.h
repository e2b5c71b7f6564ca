// SPDX-License-Identifier: MIT
// The screen image and the few shapes the screens are made of: filled
// rectangles and circles with anti-aliased edges, and glyph masks. Every
// pixel stays opaque; coverage blends the colour over what is there.
//
// Pixels are 32-bit, 0xAARRGGBB in a uint32_t (B, G, R, A in memory on
// little-endian machines), row by row from the top left.
#pragma once
#include <cstdint>
#include <limits>
#include <vector>

#include "ui/palette.h"
#include "ui/pixels.h"

namespace recomp::ui {

struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t, PixelAllocator<uint32_t>> px;
  // Every drawing call below touches only the pixels of the columns
  // [clipLeft, clipRight) in the rows [clipTop, clipBottom); Clip narrows
  // them for a while.
  int clipLeft = 0, clipTop = 0;
  int clipRight = std::numeric_limits<int>::max(), clipBottom = std::numeric_limits<int>::max();

  void resize(int width, int height) {
    w = width;
    h = height;
    px.assign(size_t(w) * size_t(h), 0xFF000000u);
  }
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  // Every pixel (within the clip) becomes c.
  void fill(Color c);

  // The rectangle [x, x + w) × [y, y + h) in device pixels; a pixel that the
  // rectangle covers in part gets that share of the colour (exact area).
  // A negative size extends to the left or upwards.
  void fillRect(float x, float y, float w, float h, Color c);
  // A circle; a pixel's coverage is r + 0.5 minus the distance of its centre
  // from (cx, cy), clamped to [0, 1].
  void fillCircle(float cx, float cy, float r, Color c);
  // The band t wide around the rounded rectangle (x, y, w, h) with corner
  // radius r, touching nothing inside it; a pixel's coverage comes from its
  // centre's distance to the band's two edges.
  void fillRoundRing(float x, float y, float w, float h, float r, float t, Color c);
  // A coverage mask (0..255, mw × mh, rows stride bytes apart) with its top
  // left at (x, y), blended in c after mapping each coverage through lut
  // (256 entries, blend weights 0..256; see coverageLut).
  void blendMask(const uint8_t* mask, int mw, int mh, int stride, int x, int y, Color c, const uint16_t* lut);
};

// Limits the drawing into an image to the columns [left, right) of the
// rows [top, bottom) while it lives. Each pixel's value does not depend on
// the clip, so drawing a frame again within a clip gives those pixels
// exactly as a whole drawing would.
class Clip {
 public:
  Clip(Image& img, int left, int top, int right, int bottom)
      : img_(img), old_{img.clipLeft, img.clipTop, img.clipRight, img.clipBottom} {
    img_.clipLeft = left, img_.clipTop = top, img_.clipRight = right, img_.clipBottom = bottom;
  }
  // Whole rows.
  Clip(Image& img, int top, int bottom) : Clip(img, 0, top, std::numeric_limits<int>::max(), bottom) {}
  ~Clip() { img_.clipLeft = old_[0], img_.clipTop = old_[1], img_.clipRight = old_[2], img_.clipBottom = old_[3]; }
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

 private:
  Image& img_;
  const int old_[4];  // the clip it replaced, back when it ends
};

// Blend weights (0..256) for glyph coverage 0..255 in a colour of alpha a,
// with the text contrast curve applied.
void coverageLut(uint8_t a, uint16_t out[256]);

inline uint32_t pack(Color c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
inline Color unpack(uint32_t p) { return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)}; }

// src over dst with weight a in 0..256 (256: src exactly); the result is opaque.
inline uint32_t blend(uint32_t dst, uint32_t src, uint32_t a) {
  uint32_t na = 256 - a;
  uint32_t rb = ((src & 0xFF00FFu) * a + (dst & 0xFF00FFu) * na + 0x800080u) >> 8 & 0xFF00FFu;
  uint32_t g = ((src & 0xFF00u) * a + (dst & 0xFF00u) * na + 0x8000u) >> 8 & 0xFF00u;
  return 0xFF000000u | rb | g;
}

}  // namespace recomp::ui
