// SPDX-License-Identifier: MIT
// Text: a TrueType font at one pixel size, with its glyph bitmaps cached.
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/palette.h"
#include "ui/fonts.h"
#include "ui/raster.h"

namespace recomp::ui {

// One glyph rendered at one horizontal sub-pixel offset: the coverage mask
// and where its top-left corner lies relative to the pen on the baseline.
struct GlyphBitmap {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<uint8_t> px;
};

// A font source at an em size in device pixels. Left to right, no shaping
// beyond the font's pair kerning. Glyphs are placed at quarter pixels.
struct Face {
  static constexpr int kSubpixels = 4;

  Face(const FontSource& src, double px);
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  double size() const { return px_; }
  double ascent() const { return ascent_; }  // device pixels above the baseline
  // The advance width of s in device pixels, kerning included; draw uses the
  // same advances, so a drawn text ends where its width says.
  double advance(std::string_view s);
  // Draws s with the top-left corner of its line box at (x, y), device pixels.
  void draw(Image& dst, std::string_view s, double x, double y, Color c);

  // The glyph for a code point (0 when the font has none).
  int glyph(char32_t cp);
  // Advance of g plus the kerning between g and next (-1: none), in device pixels.
  double step(int g, int next);
  const GlyphBitmap& bitmap(int g, int sub);

 private:
  const stbtt_fontinfo* info_;
  double px_;
  float scale_;   // font units to device pixels, horizontally
  float scaleY_;  // vertically: adjusted so the x-height is whole pixels
  double ascent_;
  bool hasKerning_;
  int ascii_[128];
  std::unordered_map<char32_t, int> glyphs_;
  std::unordered_map<uint64_t, int> kerns_;  // font units, by glyph pair
  std::unordered_map<uint32_t, GlyphBitmap> bitmaps_;
};

}  // namespace recomp::ui
