// SPDX-License-Identifier: MIT
#include "support/stuck.h"

#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace recomp::base;

Stuck::Stuck(const std::string& path) : path_(path) {
#ifdef _WIN32
  HANDLE h = CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<intptr_t>(h);
  held_ = true;
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)) {
    handle_ = fd;
    held_ = immutable_ = true;
    return;
  }
  ::close(fd);
  if (::geteuid() != 0 && ::chmod(paths::dir(path).c_str(), 0555) == 0) held_ = true;
#endif
}

void Stuck::release() {
  if (!held_) return;
  held_ = false;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
  if (immutable_) {
    int flags = 0;
    if (::ioctl(int(handle_), FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      (void)::ioctl(int(handle_), FS_IOC_SETFLAGS, &flags);
    }
    ::close(int(handle_));
  } else {
    (void)::chmod(paths::dir(path_).c_str(), 0755);
  }
#endif
}
