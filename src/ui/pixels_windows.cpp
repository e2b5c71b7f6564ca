// SPDX-License-Identifier: MIT
// Large pages on Windows need a privilege that a user's program lacks:
// ordinary allocations.
#include <new>

#include "ui/pixels.h"

namespace recomp::ui {

void* allocatePixels(size_t bytes) { return ::operator new(bytes); }

void freePixels(void* p, size_t) { ::operator delete(p); }

}  // namespace recomp::ui
