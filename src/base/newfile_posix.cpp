// SPDX-License-Identifier: MIT
// base/files.h on POSIX systems: the files made new, never through a link
// in their place (replaceFile, openNewFile, openNumberedFile).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/files_parts.h"
#include "base/files_posix.h"
#include "base/paths.h"
#include "base/syserror.h"

namespace recomp::base {

Error replaceFile(const std::string& p, const std::string& data, unsigned mode) {
  std::string tmp;
  FileLock held;  // a sweep leaves it alone until it is renamed or removed
  if (Error e = writeHeldTemporary(p, data, mode, tmp, held)) return e;
  if (::rename(tmp.c_str(), p.c_str()) != 0) {
    Error e = sysError("rename", tmp);
    ::unlink(tmp.c_str());
    return e;
  }
  // The new name lasts once its folder is on the disk too. A file system
  // that cannot sync a folder (some network and FUSE ones) says so; there
  // the rename is as lasting as it gets.
  int dir = openRetrying(paths::dir(p), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return sysError("open", paths::dir(p));
  Error e;
  if (::fsync(dir) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) e = sysError("sync", paths::dir(p));
  ::close(dir);
  return e;
}

std::FILE* openNewFile(const std::string& p) {
  // Made exclusively, which never follows a link; what is in the way goes
  // (a link itself, not its target), a few times over should it come back.
  for (int tries = 0; tries < 3; tries++) {
    int fd = openRetrying(p, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      std::FILE* f = ::fdopen(fd, "w+b");
      if (!f) ::close(fd);
      return f;
    }
    if (errno != EEXIST || (::unlink(p.c_str()) != 0 && errno != ENOENT)) return nullptr;
  }
  return nullptr;
}

std::FILE* openNumberedFile(std::string& p) {
  for (int n = 1; n <= 1000; n++) {
    const std::string name = numberedName(p, n);
    int fd = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
      ::close(fd);
      ::unlink(name.c_str());
      return nullptr;
    }
    p = name;
    return f;
  }
  return nullptr;
}

}  // namespace recomp::base
