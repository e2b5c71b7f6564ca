// SPDX-License-Identifier: MIT
// Text: a TrueType font at one pixel size, with its glyph bitmaps cached.
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/fallback.h"
#include "ui/fonts.h"
#include "ui/palette.h"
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
// A character the source lacks comes from a fallback font of the system's
// (when the face has fallbacks), scaled to the same em size and drawn on the
// same baseline, so measuring and drawing agree for it as for the rest.
struct Face {
  static constexpr int kSubpixels = 4;

  // fallbacks (null: none) outlives the face; kind is the style it asks them for.
  Face(const FontSource& src, double px, Fallbacks* fallbacks = nullptr, FontKind kind = FontKind::kRegular);
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  double size() const { return px_; }
  double ascent() const { return ascent_; }  // device pixels above the baseline
  double lineHeight() const { return lineHeight_; }  // of the line box: ascent and descent, device pixels
  // The advance width of s in device pixels, kerning included; draw uses the
  // same advances, so a drawn text ends where its width says.
  double advance(std::string_view s);
  // Draws s with the top-left corner of its line box at (x, y), device
  // pixels; gives back the pen's x after the last glyph (x + advance(s)).
  double draw(Image& dst, std::string_view s, double x, double y, Color c);
  // Whether s drawn with the top of its line box at y could touch a row of
  // dst's clip; false only for text of the source's own glyphs (ASCII)
  // whose font cannot reach those rows, which need not be laid out at all.
  bool reaches(const Image& dst, std::string_view s, double y) const;

  // The glyph for a code point: the source's, else a fallback font's (the
  // font's slot in the bits above kGlyphBits); 0, the source's missing-glyph
  // box, when no font has it.
  int glyph(char32_t cp);
  // Advance of g plus the kerning between g and next (-1: none), in device pixels.
  double step(int g, int next);
  const GlyphBitmap& bitmap(int g, int sub);

  static constexpr int kGlyphBits = 16;  // TrueType glyph ids are 16 bits

 private:
  // A font the face draws with at its em size: the source first, then the
  // fallbacks in the order characters needed them.
  struct Slot {
    const stbtt_fontinfo* info;
    float scale;   // font units to device pixels, horizontally
    float scaleY;  // vertically: the source's x-height snapped to whole pixels
    bool hasKerning;
    double bolder = 0;  // device pixels each stroke is widened by (a bold face the system lacks)
    // The rows [inkTop, inkBottom) around the baseline that its glyphs can
    // touch: the font's bounding box.
    int inkTop = 0, inkBottom = 0;
  };
  Slot slot(const stbtt_fontinfo* info, float scale, float scaleY, bool hasKerning);
  static constexpr size_t kMaxSlots = 256;  // glyph keys stay below 2^24
  static constexpr size_t kMeasured = 512;  // texts whose advance is kept
  int slotOf(const FontSource& f);

  Fallbacks* fallbacks_;
  FontKind kind_;
  double px_;
  double ascent_;
  double lineHeight_;
  std::vector<Slot> slots_;
  int ascii_[128];
  std::unordered_map<char32_t, int> glyphs_;
  std::unordered_map<uint64_t, int> kerns_;  // font units, by glyph pair
  std::unordered_map<uint32_t, GlyphBitmap> bitmaps_;
  // advance's answers: the screens measure the same texts every frame.
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, double, StringHash, std::equal_to<>> advances_;
};

}  // namespace recomp::ui
