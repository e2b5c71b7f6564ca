// SPDX-License-Identifier: MIT
// No system here lists what users installed: a Debian package is removed by
// the package manager, and a build by the installer's own removal.
#include "desktop/uninstall.h"

namespace recomp::desktop {

Error writeInstallEntry(const std::string&, const InstallEntry&) { return {}; }
bool hasInstallEntry(const std::string&) { return false; }
Error removeInstallEntry(const std::string&) { return {}; }
std::string uninstallerPath(const std::string&) { return ""; }
Error keepUninstaller(const std::string&, std::string& copy) {
  copy.clear();
  return {};
}
Error removeUninstaller(const std::string&) { return {}; }
std::vector<std::string> sweepUninstallers() { return {}; }

}  // namespace recomp::desktop
