#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/sys.h"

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

std::string configDir() {
  std::string x = getEnv("XDG_CONFIG_HOME");
  if (!x.empty() && x[0] == '/') return x;
  std::string h = getEnv("HOME");
  if (h.empty()) return "";
  return h + "/.config";
}

std::string tempDir() {
  std::string t = getEnv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}
