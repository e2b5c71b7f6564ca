// SPDX-License-Identifier: MIT
// Source archives: the code host's ZIP of a repository at a ref, downloaded
// to a temporary file and extracted with its top folder stripped.
#pragma once
#include <stop_token>
#include <string>

#include "base/error.h"

namespace recomp::downloads {

// The code host's base addresses; TARNWICK_ARCHIVE_URL and TARNWICK_API_URL,
// when set, replace them (tests and mirrors, plain http included).
std::string archiveBase();  // https://github.com
std::string apiBase();      // https://api.github.com

// Makes dest hold repo's files at ref; skipped when dest holds a .git folder.
// A stop request ends the download with a kCancelled error.
Error fetch(const std::string& repo, const std::string& ref, const std::string& dest, std::stop_token stop = {});
// Extracts the archive file into dest, dropping each entry's first element.
Error unzip(const std::string& zipPath, const std::string& dest);
// Whether an archive entry's relative name is safe to write on Windows: no
// ":" and no element that names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with any extension or trailing spaces or dots).
bool windowsSafeName(const std::string& rel);

}  // namespace recomp::downloads
