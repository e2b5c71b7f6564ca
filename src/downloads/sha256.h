// SPDX-License-Identifier: MIT
// SHA-256 from the system's own implementation: OpenSSL's libcrypto (the
// one libcurl loads too), loaded by the first digest, in sha256_posix.cpp;
// BCrypt (bcrypt.dll, part of Windows) in sha256_windows.cpp. A kept
// archive's digest is taken as it downloads, on a task beside the transfer
// (Sha256Beside), and checked before the archive is used again.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace recomp::base {
class TaskSet;
}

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

// The SHA-256 of a stream handed over in pieces, taken on a task of its own
// (on workers, or the module's own set when null) while the caller goes on:
// the caller fills a piece, adds it, and takes the next from a pool of
// kPieces, waiting only when all of them are still being hashed. The calls
// are one thread's, the owner's. Without a thread (none could be made) the
// pieces are hashed in add(). The task ends when this goes, or on its stop
// request: the digest is "" then.
class Sha256Beside {
 public:
  static constexpr size_t kPiece = size_t(1) << 20;
  static constexpr int kPieces = 3;

  explicit Sha256Beside(base::TaskSet* workers = nullptr);
  // Drops the pieces not yet hashed; returns once the task has ended.
  ~Sha256Beside();
  Sha256Beside(const Sha256Beside&) = delete;
  Sha256Beside& operator=(const Sha256Beside&) = delete;

  // An empty piece whose capacity is kPiece.
  std::vector<char> piece();
  // Hashed after the pieces added before it; its buffer returns to the pool.
  void add(std::vector<char> piece);
  // The digest of every piece added since the start or the last reset, once
  // they are hashed (Sha256::hex); the stream then starts again.
  std::string hex();
  void reset();

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

// Whether s is a digest as hex() gives it.
bool isSha256Hex(const std::string& s);
// The SHA-256 of a whole file, read in pieces.
Error sha256File(const std::string& path, std::string& hex);

}  // namespace recomp::downloads
