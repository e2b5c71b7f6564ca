// Parsed TrueType fonts (stb_truetype), shared read-only by every thread.
#pragma once
#include <stb/stb_truetype.h>

#include <cstddef>

#include "core/error.h"

struct FontSource {
  const unsigned char* data = nullptr;
  size_t size = 0;
  stbtt_fontinfo info{};
};

Error parseFont(const unsigned char* data, size_t size, const char* name, FontSource& out);
