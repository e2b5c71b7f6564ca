// SPDX-License-Identifier: MIT
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"

namespace recomp::ui {

using namespace base;

namespace {

constexpr int kGlyphMask = (1 << Face::kGlyphBits) - 1;

// Widens every stroke of b to the right by d device pixels: each pixel
// takes the darkest of those up to d to its left (the last one in part).
void embolden(GlyphBitmap& b, double d) {
  const int whole = int(d), more = int(std::ceil(d));
  const double part = d - whole;
  const int w = b.w + more;
  std::vector<uint8_t> out(size_t(w) * size_t(b.h), 0);
  for (int y = 0; y < b.h; y++) {
    const uint8_t* row = &b.px[size_t(y) * size_t(b.w)];
    for (int x = 0; x < w; x++) {
      double v = 0;
      for (int i = 0; i <= whole; i++) {
        const int sx = x - i;
        if (sx >= 0 && sx < b.w) v = std::max(v, double(row[sx]));
      }
      const int sx = x - whole - 1;
      if (part > 0 && sx >= 0 && sx < b.w) v = std::max(v, part * row[sx]);
      out[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v + 0.5);
    }
  }
  b.w = w;
  b.px = std::move(out);
}

// Characters that no font draws: the C1 controls (the C0 ones are ASCII).
bool control(char32_t cp) { return cp >= 0x7f && cp < 0xa0; }

}  // namespace

Face::Face(const FontSource& src, double px, Fallbacks* fallbacks, FontKind kind)
    : fallbacks_(fallbacks), kind_(kind), px_(px) {
  const stbtt_fontinfo* info = &src.info;
  const float scale = stbtt_ScaleForMappingEmToPixels(info, float(px));
  // Stretch vertically so the x-height spans whole pixels: with the baseline
  // on a pixel row too, the tops and bottoms of lower-case letters are sharp
  // instead of smeared over two rows.
  float scaleY = scale;
  int bx0, by0, bx1, by1;
  if (stbtt_GetCodepointBox(info, 'x', &bx0, &by0, &bx1, &by1) && by1 > 0) {
    const double xh = by1 * double(scale), snapped = std::floor(xh + 0.6);
    if (snapped >= 1) scaleY = float(scale * snapped / xh);
  }
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(info, &asc, &desc, &gap);
  ascent_ = asc * double(scale);
  lineHeight_ = (asc - desc) * double(scale);
  slots_.push_back(slot(info, scale, scaleY, info->kern || info->gpos));
  for (int cp = 0; cp < 128; cp++) ascii_[cp] = stbtt_FindGlyphIndex(info, cp);
}

Face::Slot Face::slot(const stbtt_fontinfo* info, float scale, float scaleY, bool hasKerning) {
  Slot s{info, scale, scaleY, hasKerning};
  int x0, y0, x1, y1;
  stbtt_GetFontBoundingBox(info, &x0, &y0, &x1, &y1);
  // As stb_truetype's glyph boxes round: outward, y growing downwards.
  s.inkTop = int(std::floor(-y1 * double(scaleY))) - 1;
  s.inkBottom = int(std::ceil(-y0 * double(scaleY))) + 1;
  return s;
}

int Face::slotOf(const FontSource& f) {
  for (size_t i = 1; i < slots_.size(); i++) {
    if (slots_[i].info == &f.info) return int(i);
  }
  if (slots_.size() >= kMaxSlots) return 0;
  // The same em size, and the source's vertical stretch, so that a fallback
  // glyph stands on the baseline as tall as the source's would. No kerning:
  // stb_truetype applies every pair lookup of a font's GPOS table, the
  // vertical ones that CJK fonts carry among them.
  const Slot& src = slots_[0];
  const float scale = stbtt_ScaleForMappingEmToPixels(&f.info, float(px_));
  // A regular font for bold text: strokes a twentieth of the em wider, as
  // the system's engines make a bold they lack.
  const double bolder = fallbacks_ && fallbacks_->bolder(&f, kind_) ? px_ / 20 : 0;
  Slot s = slot(&f.info, scale, scale * (src.scaleY / src.scale), false);
  s.bolder = bolder;
  // Widened strokes reach that much further up and down too.
  s.inkTop -= int(std::ceil(bolder));
  s.inkBottom += int(std::ceil(bolder));
  slots_.push_back(s);
  return int(slots_.size() - 1);
}

int Face::glyph(char32_t cp) {
  if (cp < 128) return ascii_[cp];
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  int g = stbtt_FindGlyphIndex(slots_[0].info, int(cp));
  if (g == 0 && fallbacks_ && !control(cp)) {
    if (const FontSource* f = fallbacks_->font(cp, kind_)) {
      if (const int slot = slotOf(*f)) g = slot << kGlyphBits | stbtt_FindGlyphIndex(&f->info, int(cp));
    }
  }
  glyphs_.emplace(cp, g);
  return g;
}

double Face::step(int g, int next) {
  const Slot& s = slots_[size_t(g >> kGlyphBits)];
  int adv = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(s.info, g & kGlyphMask, &adv, &lsb);
  // Kerning applies within one font only.
  if (next < 0 || !s.hasKerning || (next >> kGlyphBits) != (g >> kGlyphBits)) return adv * double(s.scale) + s.bolder;
  const uint64_t key = uint64_t(uint32_t(g)) << 32 | uint32_t(next);
  auto it = kerns_.find(key);
  if (it == kerns_.end())
    it = kerns_.emplace(key, stbtt_GetGlyphKernAdvance(s.info, g & kGlyphMask, next & kGlyphMask)).first;
  return (adv + it->second) * double(s.scale);
}

const GlyphBitmap& Face::bitmap(int g, int sub) {
  const uint32_t key = uint32_t(g) * kSubpixels + uint32_t(sub);
  auto it = bitmaps_.find(key);
  if (it != bitmaps_.end()) return it->second;
  const Slot& s = slots_[size_t(g >> kGlyphBits)];
  const int id = g & kGlyphMask;
  GlyphBitmap b;
  if (!stbtt_IsGlyphEmpty(s.info, id)) {
    const float shift = float(sub) / kSubpixels;
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBoxSubpixel(s.info, id, s.scale, s.scaleY, shift, 0, &x0, &y0, &x1, &y1);
    if (x1 > x0 && y1 > y0) {
      b.x0 = x0, b.y0 = y0, b.w = x1 - x0, b.h = y1 - y0;
      b.px.assign(size_t(b.w) * size_t(b.h), 0);
      stbtt_MakeGlyphBitmapSubpixel(s.info, b.px.data(), b.w, b.h, b.w, s.scale, s.scaleY, shift, 0, id);
      if (s.bolder > 0) embolden(b, s.bolder);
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
  if (auto it = advances_.find(s); it != advances_.end()) return it->second;
  double w = 0;
  eachGlyph(*this, s, [&](int g, int next) { w += step(g, next); });
  // A few screens' texts; the rest (a log's lines going by) is measured anew.
  if (advances_.size() >= kMeasured) advances_.clear();
  advances_.emplace(s, w);
  return w;
}

bool Face::reaches(const Image& dst, std::string_view s, double y) const {
  const int base = int(std::lround(y + ascent_));
  if (base + slots_[0].inkBottom > dst.clipTop && base + slots_[0].inkTop < dst.clipBottom) return true;
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;  // may need a fallback font's glyphs
  return false;
}

double Face::draw(Image& dst, std::string_view s, double x, double y, Color c) {
  uint16_t lut[256];
  coverageLut(c.a, lut);
  // The baseline on a whole pixel row keeps the bottoms of letters crisp.
  const int base = int(std::lround(y + ascent_));
  double pen = x;
  eachGlyph(*this, s, [&](int g, int next) {
    // A glyph whose font cannot reach the rows being drawn (dst's clip) is
    // only stepped over.
    const Slot& font = slots_[size_t(g >> kGlyphBits)];
    if (base + font.inkBottom > dst.clipTop && base + font.inkTop < dst.clipBottom) {
      const double fl = std::floor(pen);
      int ix = int(fl), sub = int(std::lround((pen - fl) * kSubpixels));
      if (sub == kSubpixels) ix++, sub = 0;
      const GlyphBitmap& b = bitmap(g, sub);
      if (b.w > 0) dst.blendMask(b.px.data(), b.w, b.h, b.w, ix + b.x0, base + b.y0, c, lut);
    }
    pen += step(g, next);
  });
  return pen;
}

}  // namespace recomp::ui
