// SPDX-License-Identifier: MIT
#include "downloads/sha256.h"

#include <vector>

#include "base/files.h"

namespace recomp::downloads {

// Checks the text form of a digest, and hashes a file by passing it to Sha256 in order, in pieces
// of at most 1 MiB.
bool isSha256Hex(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Error sha256File(const std::string& path, std::string& hex) {
  base::File f;
  if (Error e = f.openRead(path)) return e;
  Sha256 sum;
  std::vector<char> buf(size_t(1) << 20);
  for (uint64_t off = 0;;) {
    size_t got = 0;
    if (Error e = f.readAt(off, buf.data(), buf.size(), got)) return e;
    // Zero bytes without an error mean the end; an empty file gets the digest of no bytes.
    if (got == 0) break;
    sum.update(buf.data(), got);
    off += got;
  }
  hex = sum.hex();
  if (hex.empty()) return Error::of(path + ": the system's SHA-256 failed");
  return {};
}

}  // namespace recomp::downloads
