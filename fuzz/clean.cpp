// SPDX-License-Identifier: MIT
// The escape cleaning: clean() against its RE2 peer, and the streaming
// Cleaner fed the same bytes in pieces against clean() of the whole; and a
// text built of well-formed sequences alone, which must come out without ESC.
#include <algorithm>
#include <cstdint>
#include <string>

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

// A text made only of well-formed sequences and plain text, built from the
// input: each token's kind, length and bytes come from it, mapped into the
// ranges that the kind's grammar allows.
std::string wellFormed(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto byte = [&](int lo, int hi) { return char(in.ConsumeIntegralInRange<int>(lo, hi)); };
  // A character of a string: printable ASCII, a few controls, UTF-8.
  auto stringChar = [&](std::string& s, bool bel) {
    static const char* const kChars[] = {"\t", "\n", "\r", "\xc3\xa9", "\xe2\x80\x98", "\xf0\x9f\x98\x80"};
    int k = in.ConsumeIntegralInRange<int>(0, bel ? 7 : 6);
    if (k == 7) s += '\x07';
    else if (k == 6) s += byte(0x20, 0x7e);
    else s += kChars[k];
  };
  std::string s;
  while (in.remaining_bytes() > 0) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 7);
    const size_t len = in.ConsumeIntegralInRange<size_t>(0, 12);
    switch (kind) {
      case 0:  // text: any bytes but ESC
        for (size_t i = 0; i < len; i++) {
          char c = char(in.ConsumeIntegral<uint8_t>());
          s += c == '\x1b' ? 'e' : c;
        }
        break;
      case 1:  // a control sequence
        s += "\x1b[";
        for (size_t i = 0; i < len; i++) s += byte(0x30, 0x3f);
        for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 2); i > 0; i--) s += byte(0x20, 0x2f);
        s += byte(0x40, 0x7e);
        break;
      case 2:  // an operating-system command, ended by BEL or ST
        s += "\x1b]";
        for (size_t i = 0; i < len; i++) stringChar(s, false);
        s += in.ConsumeBool() ? "\x07" : "\x1b\\";
        break;
      case 3:  // DCS, SOS, PM or APC, ended by ST
        s += '\x1b';
        s += "PX^_"[in.ConsumeIntegralInRange<int>(0, 3)];
        for (size_t i = 0; i < len; i++) stringChar(s, true);
        s += "\x1b\\";
        break;
      case 4:  // intermediates and a final byte
        s += '\x1b';
        for (size_t i = 1 + len % 3; i > 0; i--) s += byte(0x20, 0x2f);
        s += byte(0x30, 0x7e);
        break;
      case 5: {  // any other two-byte escape
        char c = byte(0x30, 0x7e);
        s += '\x1b';
        s += std::string_view("[]PX^_").find(c) == std::string_view::npos ? c : '7';
        break;
      }
      case 6:  // cursor forward
        s += "\x1b[" + std::to_string(in.ConsumeIntegralInRange<int>(0, 300)) + "C";
        break;
      default:  // to a row's start
        s += "\x1b[" + std::to_string(in.ConsumeIntegralInRange<int>(0, 99)) + ";1H";
        break;
    }
  }
  return s;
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

  // Made only of well-formed sequences and text, the output holds no ESC,
  // whole or in the same pieces.
  const std::string formed = wellFormed(data, size);
  whole = recomp::term::clean(formed);
  FUZZ_CHECK(whole.find('\x1b') == std::string::npos);
  FUZZ_CHECK(whole == cleanReference(formed));
  if (fuzz::expandedBound(formed) <= Cleaner::kHoldLimit) {
    Cleaner f;
    streamed.clear();
    size_t at = 0;
    for (const std::string& p : pieces) {
      streamed += f.feed(std::string_view(formed).substr(std::min(at, formed.size()), p.size()));
      at += p.size();
    }
    if (at < formed.size()) streamed += f.feed(std::string_view(formed).substr(at));
    streamed += f.finish();
    FUZZ_CHECK(streamed == whole);
  }
  return 0;
}
