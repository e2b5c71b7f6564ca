// SPDX-License-Identifier: MIT
// base/files.h on POSIX systems: File, an open file, and FileLock, the lock
// held through one.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/files_posix.h"
#include "base/syserror.h"

namespace recomp::base {

int openRetrying(const std::string& p, int flags, mode_t mode) {
  int fd;
  do fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

Error writeAll(int fd, const std::string& p, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return sysError("write", p);
    data += w;
    n -= size_t(w);
  }
  return {};
}

namespace {

Error openFile(const std::string& p, int flags, unsigned mode, intptr_t& h, std::string& path) {
  // A name with a NUL would be cut short by the system.
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  int fd = openRetrying(p, flags, mode_t(mode));
  if (fd < 0) return sysError("open", p);
  h = fd;
  path = p;
  return {};
}

// Locks the file p opened as fd without waiting: kBusy while another
// holds it. flock, not fcntl: an fcntl lock is the process's, which a
// second lock of the same process would share, and which closing any
// descriptor of the file drops. fd becomes the lock's (out), or is closed
// on a failure.
Error lockOpened(int fd, const std::string& p, intptr_t& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::of("lock " + p + ": not a plain file");
  }
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Error::of("lock " + p + ": held by another program", Error::Kind::kBusy);
    return sysError("lock", p, err);
  }
  out = fd;
  return {};
}

}  // namespace

Error FileLock::acquire(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  // No wait on a FIFO left in its place.
  int fd = openRetrying(p, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return sysError("open", p);
  return lockOpened(fd, p, h_);
}

Error FileLock::acquireExisting(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  int fd = openRetrying(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return sysError("open", p);
  return lockOpened(fd, p, h_);
}

bool FileLock::holds(const std::string& p) const {
  struct stat mine, named;
  return h_ != -1 && ::fstat(int(h_), &mine) == 0 && ::lstat(p.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

void FileLock::release() {
  if (h_ == -1) return;
  ::close(int(h_));  // gives the lock up
  h_ = -1;
}

Error File::openRead(const std::string& p) {
  if (Error e = close()) return e;
  return openFile(p, O_RDONLY, 0, h_, path_);
}

Error File::create(const std::string& p, unsigned mode) {
  if (Error e = close()) return e;
  return openFile(p, O_WRONLY | O_CREAT | O_TRUNC, mode, h_, path_);
}

Error File::createNew(const std::string& p, unsigned mode) {
  if (Error e = close()) return e;
  return openFile(p, O_RDWR | O_CREAT | O_EXCL, mode, h_, path_);
}

Error File::openAppend(const std::string& p) {
  if (Error e = close()) return e;
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  // O_NONBLOCK: no wait on a FIFO in its place; a plain file's writes are
  // the same either way.
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
  for (int tries = 0; tries < 3; tries++) {
    int fd = openRetrying(p, flags);
    if (fd < 0 && errno == ENOENT) fd = openRetrying(p, flags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: opened as it is
    if (fd < 0) return sysError("open", p);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Error::of("open " + p + ": not a plain file");
    }
    h_ = fd;
    path_ = p;
    return {};
  }
  return sysError("open", p, EEXIST);
}

void File::adopt(intptr_t handle, const std::string& p) {
  (void)close();  // nothing was written through it that could be lost
  h_ = handle;
  path_ = p;
}

Error File::write(const char* data, size_t n) { return writeAll(int(h_), path_, data, n); }

Error File::readAt(uint64_t off, char* buf, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(int(h_), buf + got, n - got, off_t(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sysError("read", path_);
    if (r == 0) break;
    got += size_t(r);
  }
  return {};
}

Error File::size(uint64_t& out) {
  struct stat st;
  if (::fstat(int(h_), &st) != 0) return sysError("stat", path_);
  out = uint64_t(st.st_size);
  return {};
}

Error File::sync() {
  int r;
  do r = ::fsync(int(h_));
  while (r != 0 && errno == EINTR);
  if (r != 0) return sysError("sync", path_);
  return {};
}

Error File::setMode(unsigned mode) {
  if (::fchmod(int(h_), mode_t(mode)) != 0) return sysError("chmod", path_);
  return {};
}

Error File::close() {
  if (h_ == -1) return {};
  int fd = int(h_);
  h_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return sysError("close", path_);
  return {};
}

}  // namespace recomp::base
