// SPDX-License-Identifier: MIT
// The escape cleaning: clean() against its RE2 peer, and the streaming
// Cleaner fed the same bytes in pieces against clean() of the whole.
#include <cstdint>

#include "chunks.h"
#include "clean_reference.h"
#include "term/term.h"

namespace {

using recomp::term::Cleaner;

bool isCont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
size_t seqLen(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0xF0 && u <= 0xF4 ? 4 : u >= 0xE0 && u <= 0xEF ? 3 : u >= 0xC2 && u <= 0xDF ? 2 : 1;
}

// Whether a whole UTF-8 character of all straddles position cut.
bool splitsCharacter(const std::string& all, size_t cut) {
  if (cut == 0 || cut >= all.size() || !isCont(all[cut])) return false;
  for (size_t back = 1; back <= 3 && back <= cut; back++) {
    size_t lead = cut - back;
    if (isCont(all[lead])) continue;
    size_t len = seqLen(all[lead]);
    if (len <= back || lead + len > all.size()) return false;
    for (size_t k = lead + 1; k < lead + len; k++)
      if (!isCont(all[k])) return false;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces = fuzz::cutInput(data, size);
  std::string text = fuzz::joined(pieces);
  std::string whole = recomp::term::clean(text);
  FUZZ_CHECK(whole == cleanReference(text));

  Cleaner c;
  std::string streamed;
  std::vector<size_t> cuts;
  for (const std::string& p : pieces) {
    streamed += c.feed(p);
    cuts.push_back(streamed.size());
  }
  streamed += c.finish();
  // A tail longer than the hold limit goes through uncleaned, by design.
  if (fuzz::expandedBound(text) <= Cleaner::kHoldLimit) {
    FUZZ_CHECK(streamed == whole);
    for (size_t cut : cuts) FUZZ_CHECK(!splitsCharacter(streamed, cut));
  }
  return 0;
}
