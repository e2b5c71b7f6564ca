// SPDX-License-Identifier: MIT
// Parsed TrueType fonts (stb_truetype), shared read-only by every thread.
#pragma once
#include <stb_truetype.h>

#include <array>
#include <cstddef>

#include "base/error.h"

namespace recomp::ui {

// The three faces every text is drawn in.
enum class FontKind { kRegular = 0, kBold = 1, kMono = 2 };
inline constexpr size_t kFontKinds = 3;

struct FontSource {
  const unsigned char* data = nullptr;
  size_t size = 0;
  stbtt_fontinfo info{};
};
using Fonts = std::array<FontSource, kFontKinds>;

// Parses the font file in data (which must outlive out); name is for the
// error. index picks a font of a collection (.ttc). stb_truetype trusts the
// offsets inside the tables it reads: the files are the program's own or
// the system's, and this checks only that the tables lie within data.
Error parseFont(const unsigned char* data, size_t size, const char* name, FontSource& out, int index = 0);

}  // namespace recomp::ui
