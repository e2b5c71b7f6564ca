// SPDX-License-Identifier: MIT
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/sys.h"

namespace recomp::base {

// Libraries are found by the dynamic linker's own rules (no current folder).
void limitDllSearch() {}

std::string getEnv(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "";
}

bool setEnv(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

std::string homeDir() {
  std::string h = getEnv("HOME");
  if (!h.empty()) return h;
  struct passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// An XDG base folder: the variable when it holds an absolute path, else
// $HOME joined with the fallback; empty without either.
static std::string xdgDir(const char* var, const char* fallback) {
  std::string x = getEnv(var);
  if (!x.empty() && x[0] == '/') return x;
  std::string h = getEnv("HOME");
  if (h.empty()) return "";
  return h + "/" + fallback;
}

std::string configDir() { return xdgDir("XDG_CONFIG_HOME", ".config"); }

std::string cacheDir() { return xdgDir("XDG_CACHE_HOME", ".cache"); }

std::string tempDir() {
  std::string t = getEnv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

}  // namespace recomp::base
