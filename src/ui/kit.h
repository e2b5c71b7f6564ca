// Helpers of the drawing kit that need no App.
#pragma once
#include <cstdint>
#include <utility>

#include "core/app.h"

// c with d added to each of R, G and B, clamped to 0..255; opaque.
Color lighten(Color c, int d);

// The cursor in logical pixels as clicks see it: device pixels truncated to
// whole pixels, divided by k, truncated again.
std::pair<int64_t, int64_t> logicalCursor(const Input& in, double k);

// A button's clickable area: its corners truncated toward zero, min <= max.
IRect buttonArea(double x, double y, double w, double h);
