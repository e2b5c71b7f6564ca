// SPDX-License-Identifier: MIT
// Unbuffered file handles for the archive code: every byte written is in the
// file at once, and a file still open for writing can be read through a
// second handle (the downloaded archive is extracted while still open).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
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
  friend class Tree;
  intptr_t h_ = -1;  // file descriptor or HANDLE
  std::string path_;
};

// The folder an archive is extracted into. Everything below it is made and
// written relative to it, and no link below it is ever followed: a link
// where a folder must go is refused, and a link where a file goes is
// replaced by the file, never written through. (Links up to and including
// the root are followed: that folder was chosen by the user.) Paths given
// are relative to the root, cleaned, with the system's separator; folders
// are made 0755 before the process's mask, one level at a time, so neither
// depth nor the system's path length limit matters on POSIX.
class Tree {
 public:
  Tree();
  ~Tree();  // abandons a file still being written
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Makes the root folder when missing and takes it as the root.
  Error open(const std::string& root);
  // A name holding a NUL is refused: the system would cut it short.
  Error makeFolder(const std::string& rel);
  // Starts the file rel, one at a time; a file already there is replaced.
  Error create(const std::string& rel, unsigned mode);
  Error write(const char* data, size_t n) { return out_.write(data, n); }
  // Gives the finished file its mode, whatever the creation mask, and puts
  // it in place.
  Error commit();
  // Removes the unfinished file, so nothing half-written stays behind.
  void abandon();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string root_;
  File out_;
};

}  // namespace recomp::downloads
