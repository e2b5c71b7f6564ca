// SPDX-License-Identifier: MIT
#include "downloads/hosts.h"

#include "base/sys.h"

namespace recomp::downloads {

using namespace base;

std::string archiveBase() {
  std::string v = getEnv("TARNWICK_ARCHIVE_URL");
  return v.empty() ? "https://github.com" : v;
}

std::string apiBase() {
  std::string v = getEnv("TARNWICK_API_URL");
  return v.empty() ? "https://api.github.com" : v;
}

}  // namespace recomp::downloads
