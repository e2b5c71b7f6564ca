#include "ui/raster.h"

#include <algorithm>

void Image::fill(Color c) { std::fill(px.begin(), px.end(), pack(c)); }
