// SPDX-License-Identifier: MIT
// Trees walked without following a link: below a folder the user named,
// every folder is reached from the open folder above it, and a symbolic
// link, a junction or any other reparse point is never entered. The
// extraction's writes (downloads::Tree) reach their folders this way, and
// the removal of a tree (removeTree) takes one apart this way, so a folder
// swapped for a link while either runs is refused, not followed.
// walk_posix.cpp: descriptors (openat with O_NOFOLLOW, fstatat and
// unlinkat with AT_SYMLINK_NOFOLLOW); walk_windows.cpp: handles opened with
// FILE_FLAG_OPEN_REPARSE_POINT and checked to be where they belong, listed
// and removed by the handle (FileDispositionInfoEx, or FileDispositionInfo
// with the read-only attribute taken off first).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"

namespace recomp::base {

// A file's identity on its computer: device and inode, or volume serial
// number and file index.
struct FileId {
  uint64_t volume = 0, index = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of what p names, links followed; false when it cannot be
// looked at.
bool fileIdOf(const std::string& p, FileId& id);

// What an entry of a folder is, itself: a link is never looked through.
enum class EntryKind {
  kFile,
  kFolder,
  kLink,  // a symbolic link, a junction or another reparse point
  kOther,  // a FIFO, a socket, a device
};
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
  uint64_t room = 0;  // a file's room on its disk when this is its only name, else 0
  FileId id;
};

// An open folder. Opened from a path (links on the way followed: the user
// named it) or as an entry of another open folder (never through a link).
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(Folder&&) noexcept;
  Folder& operator=(Folder&&) noexcept;

  // The folder p itself.
  Error open(const std::string& p);
  // The folder name in parent, never through a link: a link there (or a
  // folder whose place has changed under it) is an error that says so.
  Error openIn(const Folder& parent, const std::string& name);
  void close();
  bool isOpen() const;
  // The path it was opened by (parent's path joined with its name).
  const std::string& path() const { return path_; }
  Error id(FileId& out) const;
  // Its entries without "." and "..", each looked at without following it.
  Error list(std::vector<FolderEntry>& out) const;
  // The entry name, itself; kNotFound when there is none.
  Error look(const std::string& name, FolderEntry& out) const;
  // Removes the entry name as itself: a file (read-only ones too), a link
  // (what it leads to stays) or an empty folder. Errors read "<path>: why".
  Error remove(const std::string& name, bool folder) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

// A tree's files: the room they take and how many there are.
struct TreeSize {
  uint64_t bytes = 0, files = 0;
  bool spared = false;  // the spared folder was found inside
};
struct TreeOptions {
  // A folder inside that stays as it is, and with it the folders on its way.
  std::optional<FileId> spare;
  // After each file removed, with its room.
  std::function<void(uint64_t room)> removed;
  std::stop_token stop;
};
// The tree rel below root (root followed, the elements of rel never links):
// what removeTree would remove. A tree that is not there is empty.
Error measureTree(const std::string& root, const std::string& rel, const TreeOptions& opt, TreeSize& out);
// Removes the folder rel below root with everything in it but the spared
// folder: links as links, folders depth first, however deep (a few dozen
// folders are open at a time). rel itself must be a real folder, not a
// link. Stops at the first failure, "<path>: why", with out saying what
// went before it; removing again goes on from there. A tree that is not
// there is removed already.
Error removeTree(const std::string& root, const std::string& rel, const TreeOptions& opt, TreeSize& out);

#ifdef _WIN32
// Where an open handle's file really is, every link and junction on the way
// resolved: its volume and its path there.
struct Place {
  unsigned long volume = 0;  // a DWORD
  std::wstring path;
};
// h is a HANDLE; buf a buffer to reuse.
bool placeOf(void* h, std::vector<char>& buf, Place& out);
// Paths compared as the file system does, case ignored.
bool samePath(const std::wstring& a, const std::wstring& b);
#else
// The folder name in the folder at, opened without following a link (and,
// with make, made 0755 first when missing): 0, kIsLink when name is a link,
// or the errno of the failure.
inline constexpr int kIsLink = -1;
int openFolderAt(int at, const std::string& name, bool make, int& fd);
#endif

}  // namespace recomp::base
