// SPDX-License-Identifier: MIT
// What the HTTP clients take from a server besides the body: a
// Content-Range is whole and in order, or refused; a redirect leads only to
// an http or https address with no space or control character in it, never
// from https to http, and the address it gives is already resolved.
#include <cctype>
#include <cstdint>
#include <string>

#include "chunks.h"
#include "downloads/http_parts.h"

using namespace recomp::downloads;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string range = in.ConsumeRandomLengthString(64);
  const std::string base = in.ConsumeRandomLengthString(256);
  const std::string location = in.ConsumeRemainingBytesAsString();

  ContentRange r;
  if (parseContentRange(range, r)) {
    FUZZ_CHECK(r.first >= 0 && r.first <= r.last);
    FUZZ_CHECK(r.total == -1 || r.last < r.total);
  } else {
    FUZZ_CHECK(r == ContentRange());
  }

  std::string next;
  if (!redirectTarget(base, {location}, next)) {
    FUZZ_CHECK(next.rfind("http://", 0) == 0 || next.rfind("https://", 0) == 0);
    // From https only to https (base is a plain address, or there is no next).
    std::string scheme = base.substr(0, 6);
    for (char& c : scheme) c = char(std::tolower((unsigned char)c));
    FUZZ_CHECK(!(scheme == "https:" && next.rfind("http://", 0) == 0));
    for (unsigned char c : next) FUZZ_CHECK(c > 0x20 && c != 0x7f);
    FUZZ_CHECK(next.find('#') == std::string::npos);
    FUZZ_CHECK(resolveUrl(next, "") == next);
  }
  return 0;
}
