// SPDX-License-Identifier: MIT
#include "extract_support.h"

#include <filesystem>

#include "base/files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace extracttest {

std::string native(const std::string& slashed) {
  std::string s = slashed;
  if (kWindows)
    for (char& c : s)
      if (c == '/') c = '\\';
  return s;
}

bool exists(const std::string& p) {
  std::error_code ec;
  // A dangling link counts as present; passing ec keeps a failed lookup from throwing.
  return fs::exists(fs::symlink_status(fs::path(p), ec));
}

#ifndef _WIN32
unsigned modeOf(const std::string& p) {
  struct stat st;
  // Zero can also mean a file without permission bits.
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
unsigned currentUmask() {
  // umask can only be read by setting it, so it is briefly 0 for every thread.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}
#endif

}  // namespace extracttest
