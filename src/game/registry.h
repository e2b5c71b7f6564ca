// SPDX-License-Identifier: MIT
// Windows registry string values; there is no registry elsewhere.
#pragma once
#include <string>

namespace recomp::game {

// "HKLM\Key\Path\Value" or "HKCU\...": one REG_SZ or (unexpanded) REG_EXPAND_SZ
// value; empty on any failure and on systems without a registry.
std::string regValue(const std::string& path);

struct RegPath {
  bool ok = false;
  std::string root, key, value;
};
// Splits at the first and the last backslash; ok only for a HKLM or HKCU root.
RegPath splitRegPath(const std::string& path);

}  // namespace recomp::game
