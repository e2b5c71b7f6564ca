// SPDX-License-Identifier: MIT
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "downloads/file.h"

namespace recomp::downloads {

static Error sysError(const char* op, const std::string& p, int err) {
  Error::Kind kind = err == ENOENT ? Error::Kind::kNotFound : err == EEXIST ? Error::Kind::kExists : Error::Kind::kOther;
  return Error::of(std::string(op) + " " + p + ": " + ::strerror(err), kind);
}

static Error openWith(const std::string& p, int flags, unsigned mode, intptr_t& h, std::string& path) {
  // A name with a NUL would be cut short by the system.
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  int fd;
  do fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return sysError("open", p, errno);
  h = fd;
  path = p;
  return {};
}

Error File::openRead(const std::string& p) {
  if (Error e = close()) return e;
  return openWith(p, O_RDONLY, 0, h_, path_);
}

Error File::create(const std::string& p, unsigned mode) {
  if (Error e = close()) return e;
  return openWith(p, O_WRONLY | O_CREAT | O_TRUNC, mode, h_, path_);
}

Error File::createNew(const std::string& p, unsigned mode) {
  if (Error e = close()) return e;
  return openWith(p, O_RDWR | O_CREAT | O_EXCL, mode, h_, path_);
}

Error File::write(const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(int(h_), data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return sysError("write", path_, errno);
    data += w;
    n -= size_t(w);
  }
  return {};
}

Error File::readAt(uint64_t off, char* buf, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(int(h_), buf + got, n - got, off_t(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sysError("read", path_, errno);
    if (r == 0) break;
    got += size_t(r);
  }
  return {};
}

Error File::size(uint64_t& out) {
  struct stat st;
  if (::fstat(int(h_), &st) != 0) return sysError("stat", path_, errno);
  out = uint64_t(st.st_size);
  return {};
}

Error File::setMode(unsigned mode) {
  if (::fchmod(int(h_), mode_t(mode)) != 0) return sysError("chmod", path_, errno);
  return {};
}

Error File::close() {
  if (h_ == -1) return {};
  int fd = int(h_);
  h_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return sysError("close", path_, errno);
  return {};
}

}  // namespace recomp::downloads
