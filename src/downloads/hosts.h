// SPDX-License-Identifier: MIT
// Where the code host is: hosts.cpp.
#pragma once
#include <string>

namespace recomp::downloads {

// The code host's base addresses; TARNWICK_ARCHIVE_URL and TARNWICK_API_URL,
// when set, replace them (tests and mirrors, plain http included).
std::string archiveBase();  // https://github.com
std::string apiBase();      // https://api.github.com

}  // namespace recomp::downloads
