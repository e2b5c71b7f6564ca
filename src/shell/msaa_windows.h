// SPDX-License-Identifier: MIT
// The inside of the MSAA bridge (access_windows.h), shared by its pieces:
// what the objects answer from, and how an element is named in a WinEvent
// and asked for by that name. The objects are msaaobjects_windows.cpp; the
// bridge, which raises the events, access_windows.cpp.
#pragma once
#include <windows.h>
// after windows.h
#include <oleacc.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/access.h"
#include "ui/input.h"

namespace recomp::shell {

// What the objects answer from. UI thread only: COM's calls come through
// the window's message loop, as the window's messages do.
struct MsaaTree {
  HWND hwnd = nullptr;  // null once the window is going
  std::wstring title;
  ui::Input* in = nullptr;
  std::function<void()> wake;
  AccessNotifier notifier;  // the description on show, and its generation
  double k = 1;
  IAccessible* root = nullptr;      // the client area's object, once asked for
  std::vector<IAccessible*> nodes;  // the elements' objects of this generation, made when first asked for

  const std::vector<ui::Element>& elements() const { return notifier.current().elements; }
  // Lets go of the elements' objects: those that clients hold stand for
  // elements no longer there.
  void forgetNodes() {
    for (IAccessible* n : nodes) {
      if (n) n->Release();
    }
    nodes.clear();
  }
};

constexpr LONG kClient = -1;  // the index of the client area itself, above the elements

// An element's child id in WinEvents: negative, unique in the window, and
// carrying the generation, so an event that a client reads late names no
// element of another screen. 1023 elements a frame at most.
constexpr LONG kIndexBits = 10;
constexpr uint64_t kGenerationMask = (uint64_t(1) << 20) - 1;
inline LONG eventId(uint64_t generation, size_t index) {
  return -LONG(((generation & kGenerationMask) << kIndexBits) | (index + 1));
}

// The object of element index (kClient: the client area), with a reference
// for the caller. The tree keeps one reference to each, so a client asking
// twice gets the same object.
IDispatch* nodeFor(const std::shared_ptr<MsaaTree>& tree, LONG index);

}  // namespace recomp::shell
