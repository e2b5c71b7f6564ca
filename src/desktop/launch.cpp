// SPDX-License-Identifier: MIT
#include "base/log.h"
#include "base/paths.h"
#include "desktop/desktop.h"

namespace recomp::desktop {

using namespace base;

std::string launcherName(const std::string& path) {
  std::string name = paths::base(path);
  std::string ext = paths::ext(name);
  return name.substr(0, name.size() - ext.size());
}

Error play(const std::string& launcher) { return playCommand(launcher).startDetached(); }

}  // namespace recomp::desktop
