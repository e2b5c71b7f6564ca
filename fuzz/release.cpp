// SPDX-License-Identifier: MIT
// The code host's release list: a newer release is never the running
// version, its tag never turns the direction of text, and its page is
// always one of the code host's, in plain address characters (the page
// goes to the system's opener).
#include <cstdint>
#include <string>

#include "chunks.h"
#include "downloads/release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string version = in.ConsumeRandomLengthString(24);
  const std::string list = in.ConsumeRemainingBytesAsString();
  recomp::downloads::Release r = recomp::downloads::newer(list, version);
  if (r == recomp::downloads::Release{}) return 0;
  FUZZ_CHECK(r.tag != version);
  FUZZ_CHECK(r.url.compare(0, 19, "https://github.com/") == 0 && r.url.size() > 19);
  FUZZ_CHECK(recomp::downloads::isReleasePage(r.url));
  for (unsigned char c : r.url) FUZZ_CHECK(c > 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '\\');
  for (const char* turn : {"\xe2\x80\xae", "\xe2\x80\xab", "\xe2\x80\x8f", "\xe2\x81\xa7", "\xd8\x9c"})
    FUZZ_CHECK(r.tag.find(turn) == std::string::npos);
  return 0;
}
