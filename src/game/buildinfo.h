// SPDX-License-Identifier: MIT
// The two strings fixed when the installer is built.
#pragma once
#include <string>

namespace recomp::game {

// The installer's version ("v0.1.0"): shown in the header, written in the
// start line, compared with release tags.
extern const std::string kVersion;
// The 40-hex-digit commit of the recompilation project this installer
// builds: the main source's ref, and what a successful build records.
extern const std::string kCommit;

}  // namespace recomp::game
