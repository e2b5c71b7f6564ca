// SPDX-License-Identifier: MIT
#include "game/launchers.h"

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"

namespace recomp::game {

using namespace base;

std::string repoDir(const Manifest& m, const std::string& root) { return paths::join({root, m.name()}); }

std::vector<std::string> findLaunchers(const Manifest& m, const std::string& root) {
  // The Windows set replaces the other; it is not added to it.
  static const std::vector<std::string> exts =
      kWindows ? std::vector<std::string>{".cmd", ".lnk", ".bat"} : std::vector<std::string>{".sh", ".command"};
  std::vector<std::string> launchers;
  for (std::string& p : glob(paths::join({repoDir(m, root), m.play}))) {
    std::string e = toLower(paths::ext(p));
    if (std::find(exts.begin(), exts.end(), e) != exts.end()) launchers.push_back(std::move(p));
  }
  std::sort(launchers.begin(), launchers.end());
  return launchers;
}

}  // namespace recomp::game
