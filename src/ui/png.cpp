// SPDX-License-Identifier: MIT
#include "ui/png.h"

#include <cstdint>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace recomp::ui {

std::string encodePng(const Image& img) {
  std::vector<uint8_t> rgba(size_t(img.w) * size_t(img.h) * 4);
  for (size_t i = 0; i < img.px.size(); i++) {
    const uint32_t p = img.px[i];
    rgba[4 * i + 0] = uint8_t(p >> 16);
    rgba[4 * i + 1] = uint8_t(p >> 8);
    rgba[4 * i + 2] = uint8_t(p);
    rgba[4 * i + 3] = uint8_t(p >> 24);
  }
  std::string png;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); },
      &png, img.w, img.h, 4, rgba.data(), img.w * 4);
  return png;
}

}  // namespace recomp::ui
