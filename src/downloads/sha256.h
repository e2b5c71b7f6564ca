// SPDX-License-Identifier: MIT
// SHA-256 from the system's own implementation: OpenSSL's libcrypto (the
// one libcurl already loads) in sha256_posix.cpp, BCrypt (bcrypt.dll, part
// of Windows) in sha256_windows.cpp. A kept archive's digest is taken as
// it downloads and checked before the archive is used again.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"

namespace recomp::downloads {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const char* data, size_t n);
  // The digest of every byte since the start (or the last reset), in 64
  // lower-case hex digits; "" when the system's implementation failed,
  // which never matches a digest. The stream then starts again.
  std::string hex();
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether s is a digest as hex() gives it.
bool isSha256Hex(const std::string& s);
// The SHA-256 of a whole file, read in pieces.
Error sha256File(const std::string& path, std::string& hex);

}  // namespace recomp::downloads
