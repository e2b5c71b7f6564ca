// SPDX-License-Identifier: MIT
// libraryfolders.vdf, as Steam (or anyone) left it: the library paths found
// in any text are non-empty, hold no quote, and are no more than the
// "path" keys.
#include <cstdint>
#include <string>

#include "chunks.h"
#include "game/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> libs = recomp::game::vdfLibraries(text);
  size_t keys = 0;
  for (size_t i = text.find("\"path\""); i != std::string::npos; i = text.find("\"path\"", i + 1)) keys++;
  FUZZ_CHECK(libs.size() <= keys);
  for (const std::string& lib : libs) {
    FUZZ_CHECK(!lib.empty());
    FUZZ_CHECK(lib.find('"') == std::string::npos);
  }
  return 0;
}
