// SPDX-License-Identifier: MIT
// The state file: any bytes decode without harm, and what decoded survives
// being written and read back unchanged.
#include <cstdint>
#include <string>

#include "chunks.h"
#include "game/state.h"

using recomp::game::decodeState;
using recomp::game::encodeState;
using recomp::game::State;

namespace {
bool same(const State& a, const State& b) {
  return a.root == b.root && a.game == b.game && a.built == b.built && a.shortcuts == b.shortcuts;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  State s{"default root", "", ""};
  decodeState(bytes, s);
  // Read back into other strings: a key left out would keep them. (An empty
  // list of shortcuts is left out, as a file that never had one.)
  State back{"x", "y", "z"};
  decodeState(encodeState(s), back);
  FUZZ_CHECK(same(back, s));
  return 0;
}
