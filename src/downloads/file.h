// SPDX-License-Identifier: MIT
// Unbuffered file handles for the archive code: every byte written is in the
// file at once, and a file still open for writing can be read through a
// second handle (the downloaded archive is extracted while still open).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace recomp::downloads {

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // A file dropped while open was abandoned on a failure that is already
  // being reported; its own close error adds nothing.
  ~File() { (void)close(); }

  Error openRead(const std::string& p);
  // Write-only; made with mode when missing, truncated when present.
  Error create(const std::string& p, unsigned mode);
  // Read-write, made exclusively; a name already taken is kExists.
  Error createNew(const std::string& p, unsigned mode);

  Error write(const char* data, size_t n);
  // Up to n bytes at off; fewer only at the end of the file.
  Error readAt(uint64_t off, char* buf, size_t n, size_t& got);
  Error size(uint64_t& out);
  // The permission bits of the open file, whatever the creation mask was
  // (nothing to do on Windows).
  Error setMode(unsigned mode);
  Error close();

  bool isOpen() const { return h_ != -1; }
  const std::string& path() const { return path_; }

 private:
  intptr_t h_ = -1;  // file descriptor or HANDLE
  std::string path_;
};

}  // namespace recomp::downloads
