// SPDX-License-Identifier: MIT
// Where the code host is: hosts.cpp.
#pragma once
#include <string>

#include "base/error.h"

namespace recomp::downloads {

// The code host's base addresses; TARNWICK_ARCHIVE_URL and TARNWICK_API_URL,
// when set, replace them (mirrors, and tests), once checkBase allows them.
std::string archiveBase();  // https://github.com
std::string apiBase();      // https://api.github.com

// Why base, the value of variable, may not be used: only https addresses
// are, and plain http only to this computer (a loopback address, as the
// tests use): an archive over plain http could be changed on its way, and
// its setup runs. The error says what to do; none when base may be used.
Error checkBase(const std::string& base, const char* variable);
// The mirror archives come from, as the build log and the work screen name
// it: TARNWICK_ARCHIVE_URL's host (with its port, if it names one),
// never its user or password; "" when they come from the code host
// (archivesFromCodeHost).
std::string mirrorName();

// Whether archives come from the code host itself: TARNWICK_ARCHIVE_URL is
// not set. Only then are they kept in the archive cache, since a mirror's
// archive of a commit is not known to be the code host's, and a kept one
// is used again without asking anyone.
bool archivesFromCodeHost();
// Tests: archives from base (the local code host) count as the code
// host's, so that the archive cache can be tested against it; "" ends it.
void treatAsCodeHost(const std::string& base);

}  // namespace recomp::downloads
