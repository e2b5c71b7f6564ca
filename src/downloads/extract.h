// SPDX-License-Identifier: MIT
// The pieces of fetch and unzip, kept apart so that either system's rules can
// be tested on any system and the download can be measured alone.
#pragma once
#include <cstdint>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "downloads/file.h"
#include "downloads/zip.h"

namespace recomp::downloads {

// The downloaded archive, "recomp-<random>.zip" in the temporary folder, made
// exclusively; closed, then deleted, when it goes.
class TempZip {
 public:
  TempZip() = default;
  TempZip(const TempZip&) = delete;
  TempZip& operator=(const TempZip&) = delete;
  ~TempZip();
  Error create();
  Error write(const char* data, size_t n) { return file_.write(data, n); }
  const std::string& path() const { return path_; }

 private:
  File file_;
  std::string path_;
};

// Streams url's body into tmp, which is made only for a 200 answer. Errors:
// the client's own, "downloading <repo>: <status text>", the file system's,
// or "downloading <repo>: <copy error>".
Error download(const std::string& repo, const std::string& url, TempZip& tmp, std::stop_token stop = {});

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
// rounded up or down.
std::string sizeText(uint64_t bytes, bool up);
// kNoSpace when need exceeds free: "Not enough disk space in <folder>: the
// sources need 10.0 GB, 3.2 GB is free." (need rounded up, free down).
Error checkSpace(const std::string& folder, uint64_t need, uint64_t free);

// Writes one entry to the file rel under tree's root, made (or replaced)
// with exactly mode; on a failure nothing of it is left.
Error extract(zip::Reader& zr, const zip::Entry& entry, Tree& tree, const std::string& rel, unsigned mode);

}  // namespace recomp::downloads
