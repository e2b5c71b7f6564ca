// SPDX-License-Identifier: MIT
// The code host's release list: a newer release is always a version
// (vMAJOR.MINOR.PATCH) above the running one, and its page is always that
// tag's on our repository's releases, in plain address characters (the
// page goes to the system's opener).
#include <array>
#include <cstdint>
#include <string>

#include "chunks.h"
#include "downloads/release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace recomp::downloads;
  FuzzedDataProvider in(data, size);
  const std::string version = in.ConsumeRandomLengthString(24);
  const std::string list = in.ConsumeRemainingBytesAsString();
  Release r = newer(list, "o/r", version);
  if (r == Release{}) return 0;
  std::array<uint32_t, 3> tag{}, ours{};
  FUZZ_CHECK(versionOf(r.tag, tag));
  FUZZ_CHECK(versionOf(version.substr(0, version.find('-')), ours));
  FUZZ_CHECK(tag > ours);
  FUZZ_CHECK(isReleasePage(r.url, "o/r", r.tag));
  FUZZ_CHECK(r.url.size() == 19 + 3 + 14 + r.tag.size() && r.url.compare(0, 19, "https://github.com/") == 0);
  for (unsigned char c : r.url) FUZZ_CHECK(c > 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '\\');
  return 0;
}
