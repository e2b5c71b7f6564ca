// SPDX-License-Identifier: MIT
// Extracting a source archive into a folder: unzip and its pieces, apart
// so that either system's rules can be tested on any system. extract.cpp.
#pragma once
#include <cstdint>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "downloads/tree.h"
#include "downloads/zip.h"

namespace recomp::downloads {

// Extracts the archive file into dest, dropping each entry's first element.
Error unzip(const std::string& zipPath, const std::string& dest);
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

// The room the files of an extraction may take beyond their sizes: each is
// rounded up to whole 4 KiB clusters (diskUse), and kSpaceReserve stays
// free so the disk is not filled to its last byte.
uint64_t diskUse(uint64_t size);
inline constexpr uint64_t kSpaceReserve = uint64_t(64) << 20;
// Decimal sizes with one decimal: "3.2 GB" from 1 GB up, "512.0 MB" below;
// rounded up or down, so that a need is never understated nor room
// overstated (sizeText, for progress, rounds to the nearest).
std::string roundedSizeText(uint64_t bytes, bool up);
// kNoSpace when need exceeds free: "Not enough disk space in <folder>: the
// sources need 10.0 GB, 3.2 GB is free." (need rounded up, free down).
Error checkSpace(const std::string& folder, uint64_t need, uint64_t free);

// Writes one entry to the file rel under tree's root, made (or replaced)
// with exactly mode; on a failure nothing of it is left.
Error extract(zip::Reader& zr, const zip::Entry& entry, Tree& tree, const std::string& rel, unsigned mode);

// Whether the archive itself is sound for extraction into dest: every entry
// lands inside dest and reads back with its size and checksum. After a
// failed extraction it tells a damaged archive from a disk that refused.
Error checkArchive(const std::string& zipPath, const std::string& dest);

}  // namespace recomp::downloads
