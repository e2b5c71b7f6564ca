// SPDX-License-Identifier: MIT
// The embedded manifest's decoder: any bytes, and what the rest of the
// program derives from a manifest that decoded.
#include <cstdint>
#include <string>

#include "chunks.h"
#include "game/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  recomp::game::Manifest m;
  if (recomp::game::decodeManifest(bytes, m)) return 0;
  FUZZ_CHECK(!m.name().empty());
  (void)m.filesText();
  (void)recomp::game::perOS(m.setup);
  (void)recomp::game::perOS(m.note);
  // Decoding is a function of the bytes alone.
  recomp::game::Manifest again;
  FUZZ_CHECK(!recomp::game::decodeManifest(bytes, again));
  FUZZ_CHECK(again.title == m.title && again.repo == m.repo && again.setup == m.setup && again.play == m.play);
  return 0;
}
