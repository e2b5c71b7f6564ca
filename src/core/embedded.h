// Files built into the executable: the game manifest and the three fonts.
#pragma once
#include <cstddef>
#include <string_view>

struct Blob {
  const unsigned char* data;
  size_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

Blob embeddedManifest();  // game/launcher.json
Blob embeddedFont(int kind);  // regular, bold, mono
