// SPDX-License-Identifier: MIT
// Storage for a frame's pixels. A frame is megabytes written whole from its
// first drawing on, and a fresh page costs a fault when it is first
// touched: on Linux a large buffer comes in transparent huge pages where the
// system allows, one fault where there would be hundreds (on some virtual
// machines tens of milliseconds before the first frame). pixels_posix.cpp,
// pixels_windows.cpp.
#pragma once
#include <cstddef>

namespace recomp::ui {

// Throw std::bad_alloc like operator new.
void* allocatePixels(size_t bytes);
void freePixels(void* p, size_t bytes);

template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(allocatePixels(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { freePixels(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }
};

}  // namespace recomp::ui
