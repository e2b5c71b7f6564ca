// SPDX-License-Identifier: MIT
#define STB_TRUETYPE_IMPLEMENTATION
#include "ui/fonts.h"

#include <string>

namespace recomp::ui {

Error parseFont(const unsigned char* data, size_t size, const char* name, FontSource& out) {
  out.data = data;
  out.size = size;
  int offset = size >= 12 ? stbtt_GetFontOffsetForIndex(data, 0) : -1;
  if (offset < 0 || !stbtt_InitFont(&out.info, data, offset) || out.info.numGlyphs <= 0)
    return Error::of(std::string("font ") + name + ": not a TrueType font");
  return {};
}

}  // namespace recomp::ui
