// SPDX-License-Identifier: MIT
// Extracting a source archive into a folder: unzip and its pieces, apart
// so that either system's rules can be tested on any system. extract.cpp.
#pragma once
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "downloads/tree.h"
#include "downloads/zip.h"

namespace recomp::downloads {

struct UnzipOptions {
  std::stop_token stop;  // ends the extraction at once with a kCancelled error
  unsigned workers = 0;  // threads that write the files; 0: defaultWorkers()
  // Each file written reaches the disk before it is put in place: on
  // Windows each is flushed (FlushFileBuffers) by the worker that wrote it;
  // on POSIX nothing is done here, the caller syncs the filesystem once.
  bool durable = false;
};
// min(4, the cores): more than four gain little on one disk.
unsigned defaultWorkers();

// Extracts the archive file into dest, dropping each entry's first element
// (unzip.cpp). Nothing is written before every entry's place and the room
// the files need have been checked. The folders are made first, in the
// archive's order, on the calling thread; then opt.workers threads (the
// calling one among them) each take the next file in the archive's order,
// with a reader and a Tree of their own, so the result does not depend on
// their number. An entry refused before any file is written (outside the
// folder, a folder that cannot be made or goes through a link) stops the
// extraction there: the files before it are extracted, none after it. The
// first error while files are written stops every worker at once and is the
// one returned; each file is then either as it was or whole and in place,
// never half-written. Over an earlier tree, a file that already holds what
// its entry would write is left as it is (unchanged). When a name comes
// twice, its last entry is the one written. Before any file is written,
// what a killed extraction left in the archive's folders is removed
// (Tree::sweep), and a file written beside another never takes the name
// of an entry.
Error unzip(const std::string& zipPath, const std::string& dest, const UnzipOptions& opt = {});
// Whether an archive entry's relative name is safe to write on Windows: no
// ":" and no element that names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with any extension or trailing spaces or dots).
bool windowsSafeName(const std::string& rel);

enum class Target {
  kSkip,     // the top folder itself, an entry at the top level, or a top-level .git
  kInside,   // lands at the path given back
  kOutside,  // would leave the folder (or, by Windows rules, names a device)
};
// Where the entry called name lands under dest, which is already clean. The
// first element of name is dropped; with win, "\" also separates and the
// Windows-only refusals apply. A top-level ".git" is skipped (any case with
// win): it would make the folder look like a git working copy, which fetch
// then never replaces.
Target entryTarget(const std::string& dest, const std::string& name, bool win, std::string& p);

// Names as the system compares them, for hash maps of paths below a
// folder: Windows names that differ in case only are the same file.
struct NameHash {
  size_t operator()(std::string_view s) const;
};
struct NameEq {
  bool operator()(std::string_view a, std::string_view b) const;
};

// The room the files of an extraction may take beyond their sizes: each is
// rounded up to whole 4 KiB clusters (diskUse), and kSpaceReserve stays
// free so the disk is not filled to its last byte.
uint64_t diskUse(uint64_t size);
inline constexpr uint64_t kSpaceReserve = uint64_t(64) << 20;
// A file an extraction writes: where under its folder, and its size.
struct PlannedFile {
  std::string_view rel;  // held by the caller
  uint64_t size = 0;
};
// The most room an extraction of files into dest takes beyond what the disk
// holds when it starts, kSpaceReserve included. The files are written in
// order, atOnce at a time, each beside the file it replaces, which gives its
// room back once the new one is in place, unless other names keep it (a
// hard link); a name that comes twice gives back what its first file took.
// With several at once, the atOnce - 1 largest rooms given back may still
// be held while the others are written.
uint64_t roomNeeded(const std::string& dest, const std::vector<PlannedFile>& files, unsigned atOnce = 1);
// Decimal sizes with one decimal: "3.2 GB" from 1 GB up, "512.0 MB" below;
// rounded up or down, so that a need is never understated nor room
// overstated (sizeText, for progress, rounds to the nearest).
std::string roundedSizeText(uint64_t bytes, bool up);
// kNoSpace when need exceeds free: "Not enough disk space in <folder>: the
// sources need 10.0 GB, 3.2 GB is free." (need rounded up, free down).
Error checkSpace(const std::string& folder, uint64_t need, uint64_t free);

// Writes one entry to the file rel under tree's root, made (or replaced)
// with exactly mode; on a failure nothing of it is left. halted, asked
// between pieces, ends it with a kCancelled error.
Error extract(zip::Reader& zr, const zip::Entry& entry, Tree& tree, const std::string& rel, unsigned mode,
              const std::function<bool()>& halted = {});

// Whether the file rel under tree's root already holds what the entry
// would write there, by its size and CRC-32 (read back through buf, made
// kKeptBuffer bytes when empty), and is a file that may stay (Tree::openKept);
// its mode is set to mode when only that differs. Such a file is left as it
// is, its time included, so that build tools see it unchanged; one that
// differs is written anew and gets the current time, never the archive's.
inline constexpr size_t kKeptBuffer = size_t(256) << 10;
bool unchanged(Tree& tree, const zip::Entry& entry, const std::string& rel, unsigned mode, std::vector<char>& buf);

// Whether the archive itself is sound for extraction into dest: every entry
// lands inside dest and reads back with its size and checksum. After a
// failed extraction it tells a damaged archive from a disk that refused.
Error checkArchive(const std::string& zipPath, const std::string& dest);

}  // namespace recomp::downloads
