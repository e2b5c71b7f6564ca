// SPDX-License-Identifier: MIT
// The code host's release list: a newer release is never the running
// version and always a web page (the page goes to the system's opener).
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
  FUZZ_CHECK(r.url.compare(0, 8, "https://") == 0);
  return 0;
}
