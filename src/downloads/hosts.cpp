// SPDX-License-Identifier: MIT
#include "downloads/hosts.h"

#include "base/mutex.h"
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

namespace {

struct Treated {
  base::Mutex mu;
  std::string address GUARDED_BY(mu);
};

Treated& treated() {
  static Treated t;
  return t;
}

}  // namespace

bool archivesFromCodeHost() {
  const std::string v = getEnv("TARNWICK_ARCHIVE_URL");
  if (v.empty()) return true;
  Treated& t = treated();
  base::MutexLock l(t.mu);
  return v == t.address;
}

void treatAsCodeHost(const std::string& base) {
  Treated& t = treated();
  base::MutexLock l(t.mu);
  t.address = base;
}

}  // namespace recomp::downloads
