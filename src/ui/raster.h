// The screen image: 32-bit pixels, 0xAARRGGBB in a uint32_t (B, G, R, A in
// memory on little-endian machines), row by row from the top left.
#pragma once
#include <cstdint>
#include <vector>

#include "core/app.h"

struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;

  void resize(int width, int height) {
    w = width;
    h = height;
    px.assign(size_t(w) * size_t(h), 0xFF000000u);
  }
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  void fill(Color c);
};

inline uint32_t pack(Color c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
inline Color unpack(uint32_t p) { return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)}; }
