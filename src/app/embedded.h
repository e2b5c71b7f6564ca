// SPDX-License-Identifier: MIT
// Files built into the executable: the game manifest and the three fonts.
// embedded.inc defines these in one object per manifest (CMake's
// recomp_embedded), which each executable of the app module links; a test
// variant differs from the product in that object alone.
#pragma once
#include <cstddef>
#include <string_view>

#include "ui/fonts.h"

namespace recomp::app {

struct Blob {
  const unsigned char* data;
  size_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

Blob embeddedManifest();  // game/launcher.json
Blob embeddedFont(ui::FontKind kind);

}  // namespace recomp::app
