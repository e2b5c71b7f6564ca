// SPDX-License-Identifier: MIT
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "ui/pixels.h"

namespace recomp::ui {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Buffers from half a huge page up: a frame at any scale.
bool large(size_t bytes) { return bytes >= kHugePage / 2; }

}  // namespace

void* allocatePixels(size_t bytes) {
  if (!large(bytes)) return ::operator new(bytes);
  const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, size);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  (void)madvise(p, size, MADV_HUGEPAGE);  // a hint: without it the pages are ordinary ones
#endif
  return p;
}

void freePixels(void* p, size_t bytes) {
  if (large(bytes)) {
    std::free(p);
  } else {
    ::operator delete(p);
  }
}

}  // namespace recomp::ui
