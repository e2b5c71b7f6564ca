// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/paths.h"
#include "base/room.h"
#include "base/syserror.h"

namespace recomp::base {

// Climbs from p to the nearest ancestor that statvfs accepts and takes the free bytes there, then
// climbs the resolved path until the device number changes, which names the volume.
Error freeRoom(const std::string& p, Room& out) {
  out = Room();
  std::string cur = p.empty() ? "." : p;
  struct statvfs sv;
  while (::statvfs(cur.c_str(), &sv) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return sysError("statvfs", cur);
    std::string parent = paths::dir(cur);
    if (parent == cur) return sysError("statvfs", cur);
    cur = std::move(parent);
  }
  // Blocks open to ordinary users, counted in f_frsize units; widening both first keeps the
  // product in 64 bits.
  out.free = uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
  // The mount point: the highest folder above it on the same device.
  char resolved[PATH_MAX];
  // The climb below is lexical, so links and relative parts have to be resolved before it starts.
  std::string at = ::realpath(cur.c_str(), resolved) ? std::string(resolved) : cur;
  struct stat st;
  if (::stat(at.c_str(), &st) != 0) return sysError("stat", at);
  for (;;) {
    const std::string parent = paths::dir(at);
    struct stat up;
    if (parent == at || ::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    at = parent;
  }
  out.volume = at;
  return {};
}

}  // namespace recomp::base
