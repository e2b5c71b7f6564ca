// SPDX-License-Identifier: MIT
// Writing below the folder of an extraction without following a link:
// tree_posix.cpp (folder descriptors) and tree_windows.cpp (checked places).
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/files.h"

namespace recomp::downloads {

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
  base::File out_;
};

}  // namespace recomp::downloads
