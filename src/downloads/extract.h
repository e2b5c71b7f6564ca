// SPDX-License-Identifier: MIT
// The pieces of unzip, kept apart so that either system's rules can be
// tested on any system (the download's are in fetch.h).
#pragma once
#include <stop_token>
#include <string>

#include "base/error.h"
#include "downloads/file.h"
#include "downloads/zip.h"

namespace recomp::downloads {

enum class Target {
  kSkip,     // the top folder itself, or an entry at the top level
  kInside,   // lands at the path given back
  kOutside,  // would leave the folder (or, by Windows rules, names a device)
};
// Where the entry called name lands under dest, which is already clean. The
// first element of name is dropped; with win, "\" also separates and the
// Windows-only refusals apply.
Target entryTarget(const std::string& dest, const std::string& name, bool win, std::string& p);

// Writes one entry to the file p, created (or truncated) with mode, then
// given exactly that mode.
Error extract(zip::Reader& zr, const zip::Entry& entry, const std::string& p, unsigned mode);

}  // namespace recomp::downloads
