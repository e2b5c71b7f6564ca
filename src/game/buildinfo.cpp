// SPDX-License-Identifier: MIT
// Compiled with INSTALLER_VERSION and RECOMP_COMMIT defined, alone, so a new
// value rebuilds this file only.
#include "game/buildinfo.h"

namespace recomp::game {

const std::string kVersion = INSTALLER_VERSION;
const std::string kCommit = RECOMP_COMMIT;

}  // namespace recomp::game
