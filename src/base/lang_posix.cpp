// SPDX-License-Identifier: MIT
// The languages the user asks for, as gettext reads them.
#include "base/lang.h"
#include "base/sys.h"

namespace recomp::base {

std::vector<std::string> wantedLanguages() {
  return languagesFromEnvironment([](const char* name) { return getEnv(name); });
}

}  // namespace recomp::base
