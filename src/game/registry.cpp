// SPDX-License-Identifier: MIT
#include "game/registry.h"

namespace recomp::game {

RegPath splitRegPath(const std::string& path) {
  RegPath r;
  size_t last = path.rfind('\\');
  if (last == std::string::npos) return r;
  std::string head = path.substr(0, last);
  r.value = path.substr(last + 1);
  size_t first = head.find('\\');
  r.root = head.substr(0, first);
  if (first != std::string::npos) r.key = head.substr(first + 1);
  r.ok = r.root == "HKLM" || r.root == "HKCU";
  return r;
}

}  // namespace recomp::game
