// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: cutting one input into pieces, the
// checks that abort with a message libFuzzer saves the input for, and how
// far cleaning can stretch a text.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "term/term.h"

namespace fuzz {

// Aborts with a message: libFuzzer reports it as a crash and keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
#define FUZZ_CHECK(cond)                  \
  do {                                    \
    if (!(cond)) ::fuzz::fail(#cond);     \
  } while (0)

// The input's first bytes choose the cut points (each piece 0 to 255 bytes
// long, empty pieces included: a feed of nothing must change nothing); the
// rest is the text, cut there. The pieces joined are the text.
inline std::vector<std::string> cutInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  size_t cuts = in.ConsumeIntegralInRange<size_t>(0, 32);
  std::vector<size_t> lengths;
  for (size_t i = 0; i < cuts; i++) lengths.push_back(in.ConsumeIntegral<uint8_t>());
  std::string rest = in.ConsumeRemainingBytesAsString();
  std::vector<std::string> pieces;
  size_t at = 0;
  for (size_t len : lengths) {
    if (at == rest.size()) break;
    pieces.push_back(rest.substr(at, len));
    at += pieces.back().size();
  }
  // The rest in one piece, so that long texts are not all tails.
  pieces.push_back(rest.substr(at));
  return pieces;
}

inline std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& p : pieces) all += p;
  return all;
}

// At least the size of the first pass's output: the text plus the spaces
// that its cursor-forward sequences become. The later passes only shrink
// it, so no pass's input, and no tail it holds, is longer.
inline size_t expandedBound(std::string_view s) {
  size_t total = s.size();
  for (size_t i = s.find("\x1b["); i != std::string_view::npos; i = s.find("\x1b[", i + 1)) {
    size_t k = i + 2;
    int64_t v = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') v = std::min<int64_t>(v * 10 + (s[k++] - '0'), recomp::term::kMaxCursorRight);
    if (k < s.size() && s[k] == 'C') total += size_t(std::max<int64_t>(v, 1));
  }
  return total;
}

}  // namespace fuzz
