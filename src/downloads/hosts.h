// SPDX-License-Identifier: MIT
// Where the code host is: hosts.cpp.
#pragma once
#include <string>

namespace recomp::downloads {

// The code host's base addresses; TARNWICK_ARCHIVE_URL and TARNWICK_API_URL,
// when set, replace them (tests and mirrors, plain http included).
std::string archiveBase();  // https://github.com
std::string apiBase();      // https://api.github.com

// Whether archives come from the code host itself: TARNWICK_ARCHIVE_URL is
// not set. Only then are they kept in the archive cache, since a mirror's
// archive of a commit is not known to be the code host's, and a kept one
// is used again without asking anyone.
bool archivesFromCodeHost();
// Tests: archives from base (the local code host) count as the code
// host's, so that the archive cache can be tested against it; "" ends it.
void treatAsCodeHost(const std::string& base);

}  // namespace recomp::downloads
