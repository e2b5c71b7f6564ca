// SPDX-License-Identifier: MIT
#include "ui/text.h"

#include <cmath>

#include "base/text.h"

namespace recomp::ui {

using namespace base;

Face::Face(const FontSource& src, double px) : info_(&src.info), px_(px) {
  scale_ = stbtt_ScaleForMappingEmToPixels(info_, float(px));
  // Stretch vertically so the x-height spans whole pixels: with the baseline
  // on a pixel row too, the tops and bottoms of lower-case letters are sharp
  // instead of smeared over two rows.
  scaleY_ = scale_;
  int bx0, by0, bx1, by1;
  if (stbtt_GetCodepointBox(info_, 'x', &bx0, &by0, &bx1, &by1) && by1 > 0) {
    const double xh = by1 * double(scale_), snapped = std::floor(xh + 0.6);
    if (snapped >= 1) scaleY_ = float(scale_ * snapped / xh);
  }
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(info_, &asc, &desc, &gap);
  ascent_ = asc * double(scale_);
  hasKerning_ = info_->kern || info_->gpos;
  for (int cp = 0; cp < 128; cp++) ascii_[cp] = stbtt_FindGlyphIndex(info_, cp);
}

int Face::glyph(char32_t cp) {
  if (cp < 128) return ascii_[cp];
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  int g = stbtt_FindGlyphIndex(info_, int(cp));
  glyphs_.emplace(cp, g);
  return g;
}

double Face::step(int g, int next) {
  int adv = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(info_, g, &adv, &lsb);
  if (next < 0 || !hasKerning_) return adv * double(scale_);
  const uint64_t key = uint64_t(uint32_t(g)) << 32 | uint32_t(next);
  auto it = kerns_.find(key);
  if (it == kerns_.end()) it = kerns_.emplace(key, stbtt_GetGlyphKernAdvance(info_, g, next)).first;
  return (adv + it->second) * double(scale_);
}

const GlyphBitmap& Face::bitmap(int g, int sub) {
  const uint32_t key = uint32_t(g) * kSubpixels + uint32_t(sub);
  auto it = bitmaps_.find(key);
  if (it != bitmaps_.end()) return it->second;
  GlyphBitmap b;
  if (!stbtt_IsGlyphEmpty(info_, g)) {
    const float shift = float(sub) / kSubpixels;
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBoxSubpixel(info_, g, scale_, scaleY_, shift, 0, &x0, &y0, &x1, &y1);
    if (x1 > x0 && y1 > y0) {
      b.x0 = x0, b.y0 = y0, b.w = x1 - x0, b.h = y1 - y0;
      b.px.assign(size_t(b.w) * size_t(b.h), 0);
      stbtt_MakeGlyphBitmapSubpixel(info_, b.px.data(), b.w, b.h, b.w, scale_, scaleY_, shift, 0, g);
    }
  }
  return bitmaps_.emplace(key, std::move(b)).first->second;
}

namespace {

// Walks the glyphs of s, calling f(glyph, next glyph or -1).
template <typename F>
void eachGlyph(Face& face, std::string_view s, F f) {
  if (s.empty()) return;
  Rune r = decodeRune(s, 0);
  int g = face.glyph(r.cp);
  for (size_t i = r.len;;) {
    if (i >= s.size()) {
      f(g, -1);
      return;
    }
    Rune n = decodeRune(s, i);
    i += n.len;
    int next = face.glyph(n.cp);
    f(g, next);
    g = next;
  }
}

}  // namespace

double Face::advance(std::string_view s) {
  double w = 0;
  eachGlyph(*this, s, [&](int g, int next) { w += step(g, next); });
  return w;
}

void Face::draw(Image& dst, std::string_view s, double x, double y, Color c) {
  uint16_t lut[256];
  coverageLut(c.a, lut);
  // The baseline on a whole pixel row keeps the bottoms of letters crisp.
  const int base = int(std::lround(y + ascent_));
  double pen = x;
  eachGlyph(*this, s, [&](int g, int next) {
    const double fl = std::floor(pen);
    int ix = int(fl), sub = int(std::lround((pen - fl) * kSubpixels));
    if (sub == kSubpixels) ix++, sub = 0;
    const GlyphBitmap& b = bitmap(g, sub);
    if (b.w > 0) dst.blendMask(b.px.data(), b.w, b.h, b.w, ix + b.x0, base + b.y0, c, lut);
    pen += step(g, next);
  });
}

}  // namespace recomp::ui
