// SPDX-License-Identifier: MIT
#include "game/registry.h"

namespace recomp::game {

std::string regValue(const std::string&) { return ""; }

}  // namespace recomp::game
