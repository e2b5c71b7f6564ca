// SPDX-License-Identifier: MIT
#define STB_TRUETYPE_IMPLEMENTATION
#include "ui/fonts.h"

#include <cstdint>
#include <string>

namespace recomp::ui {

namespace {

uint32_t u32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Whether the font's table directory, and every table it lists, lie within
// the size bytes (a collection's header included).
bool tablesWithin(const unsigned char* data, size_t size, int index) {
  if (size < 12) return false;
  if (u32(data) == 0x74746366) {  // "ttcf"
    if (index < 0 || size < 12 + 4 * (uint64_t(index) + 1)) return false;
  } else if (index != 0) {
    return false;
  }
  const int offset = stbtt_GetFontOffsetForIndex(data, index);
  if (offset < 0 || uint64_t(offset) + 12 > size) return false;
  const unsigned char* dir = data + offset;
  const uint32_t tables = uint32_t(dir[4]) << 8 | dir[5];
  if (uint64_t(offset) + 12 + 16 * uint64_t(tables) > size) return false;
  for (uint32_t i = 0; i < tables; i++) {
    const unsigned char* rec = dir + 12 + 16 * i;
    if (uint64_t(u32(rec + 8)) + u32(rec + 12) > size) return false;
  }
  return true;
}

}  // namespace

Error parseFont(const unsigned char* data, size_t size, const char* name, FontSource& out, int index) {
  out.data = data;
  out.size = size;
  if (!tablesWithin(data, size, index) ||
      !stbtt_InitFont(&out.info, data, stbtt_GetFontOffsetForIndex(data, index)) || out.info.numGlyphs <= 0)
    return Error::of(std::string("font ") + name + ": not a TrueType font");
  return {};
}

}  // namespace recomp::ui
