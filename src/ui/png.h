// SPDX-License-Identifier: MIT
// Frames as PNG files (stb_image_write), for the screenshot mode.
#pragma once
#include <string>

#include "ui/raster.h"

namespace recomp::ui {

// The image as the bytes of a PNG file, RGBA.
std::string encodePng(const Image& img);

}  // namespace recomp::ui
