// SPDX-License-Identifier: MIT
#include "downloads/hosts.h"

#include "base/mutex.h"
#include "base/sys.h"
#include "base/text.h"
#include "downloads/http_parts.h"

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

Error checkBase(const std::string& base, const char* variable) {
  const std::string lower = toLower(trimSpace(base));
  if (startsWith(lower, "https://")) return {};
  if (startsWith(lower, "http://") && isLoopback(hostOf(base))) return {};
  // TRANSLATORS: {variable} is an environment variable's name, such as TARNWICK_ARCHIVE_URL; {address} what it is set to.
  return Error::said(Message("{variable} names {address}, which is not an https address. Set an https address there, or unset it.",
                             {{"variable", variable}, {"address", withoutCredentials(trimSpace(base))}}));
}

std::string mirrorName() {
  if (archivesFromCodeHost()) return "";
  const std::string base = withoutCredentials(trimSpace(archiveBase()));
  size_t start = base.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  return toLower(base.substr(start, base.find_first_of("/?#", start) - start));
}

}  // namespace recomp::downloads
