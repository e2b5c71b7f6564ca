// SPDX-License-Identifier: MIT
// Writing below the folder of an extraction without following a link:
// tree_posix.cpp (folder descriptors) and tree_windows.cpp (checked places),
// each reaching its folders through the walk of base/walk.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace recomp::downloads {

// "<name>.part<n>": the name of a file written beside another.
inline bool isPartName(std::string_view name) {
  const size_t at = name.rfind(".part");
  if (at == std::string_view::npos || at == 0 || at + 5 == name.size()) return false;
  for (char c : name.substr(at + 5))
    if (c < '0' || c > '9') return false;
  return true;
}

// The folder an archive is extracted into. Everything below it is made and
// written relative to it, and no link below it is ever followed: a link
// where a folder must go is refused, and a link where a file goes is
// replaced by the file, never written through. (Links up to and including
// the root are followed: that folder was chosen by the user.) No file is
// ever written in place: a file that is there is replaced by a new one,
// written beside it and renamed over it once whole (by the handles of the
// file and its folder on Windows), so a failure leaves the old one, and
// every other name a hard link gives it, as it was. The file written
// beside is "<name>.part<n>", the first such name free and not reserved,
// made with a mark (sweep) until it is in place. Paths given are
// relative to the root, cleaned, with the system's separator; folders are
// made 0755 before the process's mask, one level at a time, so neither
// depth nor the system's path length limit matters on POSIX.
class Tree {
 public:
  Tree();
  ~Tree();  // abandons a file still being written
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Makes the root folder when missing and takes it as the root.
  Error open(const std::string& root);
  // With durable, each file is flushed to the disk before it is put in
  // place (FlushFileBuffers on Windows; on POSIX nothing: the caller syncs
  // the whole filesystem once). reserved names the files (paths below the
  // root) that a file being replaced is never written beside under: those
  // of the archive, which other workers may be writing.
  void setOptions(bool durable, std::function<bool(std::string_view rel)> reserved);
  // Removes from the folder rel what a run killed half-way left of ours:
  // the files written beside others, "<name>.part<n>", which bear a mark no
  // file we finish has (no permission bits on POSIX, the temporary
  // attribute on Windows); adds the names removed to removed.
  void sweep(const std::string& rel, std::vector<std::string>& removed);
  // A name holding a NUL is refused: the system would cut it short.
  Error makeFolder(const std::string& rel);
  // The error create gives for a name the system cannot take (one holding
  // a NUL), before anything is made; none for any other.
  Error checkFileName(const std::string& rel) const;
  // Opens the file rel for reading when it may stay as it is, should its
  // bytes be those of an entry of size bytes: a regular file with no other
  // name (a file that shares its bytes with another place is replaced, so
  // that the tree shares none with the outside), on POSIX the user's own;
  // perm is its permission bits (on Windows, none). False otherwise. No
  // link is followed, and nothing is made but the folders on its way.
  bool openKept(const std::string& rel, uint64_t size, base::File& in, unsigned& perm);
  // Starts the file rel, one at a time; a file already there is replaced
  // at the commit.
  Error create(const std::string& rel, unsigned mode);
  Error write(const char* data, size_t n) { return out_.write(data, n); }
  // Gives the finished file its mode, whatever the creation mask, and puts
  // it in place. On POSIX a file written beside another bears its mark
  // until it is in place, and gets its mode after.
  Error commit();
  // Removes the unfinished file, so nothing half-written stays behind and a
  // file it was to replace stays as it was.
  void abandon();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string root_;
  base::File out_;
  bool durable_ = false;
  std::function<bool(std::string_view)> reserved_;
};

}  // namespace recomp::downloads
