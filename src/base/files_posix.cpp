// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "base/files.h"
#include "base/paths.h"
#include "base/syserror.h"

namespace recomp::base {

namespace {

int openRetrying(const std::string& p, int flags, mode_t mode = 0) {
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

Error writeAll(int fd, const std::string& p, const std::string& data) { return writeAll(fd, p, data.data(), data.size()); }

Error openFile(const std::string& p, int flags, unsigned mode, intptr_t& h, std::string& path) {
  // A name with a NUL would be cut short by the system.
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  int fd = openRetrying(p, flags, mode_t(mode));
  if (fd < 0) return sysError("open", p);
  h = fd;
  path = p;
  return {};
}

}  // namespace

bool isDir(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& p) {
  struct stat st;
  return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

std::vector<DirEntry> listDir(const std::string& p) {
  std::vector<DirEntry> out;
  DIR* d = ::opendir(p.c_str());
  if (!d) return out;
  while (struct dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    bool dir = ent->d_type == DT_DIR;
    if (ent->d_type == DT_UNKNOWN) {
      struct stat st;
      dir = ::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), dir});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Error freeSpace(const std::string& p, uint64_t& bytes) {
  bytes = 0;
  std::string cur = p.empty() ? "." : p;
  for (;;) {
    struct statvfs sv;
    if (::statvfs(cur.c_str(), &sv) == 0) {
      bytes = uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
      return {};
    }
    if (errno != ENOENT) return sysError("statvfs", cur);
    std::string parent = paths::dir(cur);
    if (parent == cur) return sysError("statvfs", cur);
    cur = std::move(parent);
  }
}

bool fileRoom(const std::string& p, uint64_t& bytes, bool& onlyName) {
  struct stat st;
  if (p.empty() || ::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bytes = uint64_t(st.st_blocks) * 512;  // what the disk gave it, less for a sparse file
  onlyName = st.st_nlink == 1;
  return true;
}

Error readFile(const std::string& p, std::string& out) {
  out.clear();
  int fd = openRetrying(p, O_RDONLY);
  if (fd < 0) return sysError("open", p);
  struct stat st;
  Error e;
  if (::fstat(fd, &st) != 0) {
    e = sysError("stat", p);
  } else if (S_ISDIR(st.st_mode)) {
    e = sysError("read", p, EISDIR);
  } else {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) e = sysError("read", p);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
  }
  ::close(fd);
  if (e) out.clear();
  return e;
}

Error writeFile(const std::string& p, const std::string& data, unsigned mode) {
  int fd = openRetrying(p, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return sysError("open", p);
  Error e = writeAll(fd, p, data);
  if (::close(fd) != 0 && !e) e = sysError("close", p);
  return e;
}

Error replaceFile(const std::string& p, const std::string& data, unsigned mode) {
  std::random_device rd;
  std::string tmp;
  File f;
  FileLock held;  // a sweep leaves it alone until it is renamed or removed
  Error e;
  for (int tries = 0; tries < 100; tries++) {
    tmp = p + ".tmp" + std::to_string(rd() % 1000000000u);
    e = createHeld(tmp, mode, f, held);
    if (!e.is(Error::Kind::kExists)) break;
  }
  if (e) return e;
  e = f.write(data.data(), data.size());
  if (!e) e = f.sync();
  if (Error c = f.close(); c && !e) e = c;
  if (!e && ::rename(tmp.c_str(), p.c_str()) != 0) e = sysError("rename", tmp);
  if (e) {
    ::unlink(tmp.c_str());
    return e;
  }
  // The new name lasts once its folder is on the disk too. A file system
  // that cannot sync a folder (some network and FUSE ones) says so; there
  // the rename is as lasting as it gets.
  int dir = openRetrying(paths::dir(p), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return sysError("open", paths::dir(p));
  if (::fsync(dir) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) e = sysError("sync", paths::dir(p));
  ::close(dir);
  return e;
}

Error setMode(const std::string& p, unsigned mode) {
  if (::chmod(p.c_str(), mode) != 0) return sysError("chmod", p);
  return {};
}

Error appendFile(const std::string& p, const std::string& data) {
  File f;
  if (Error e = f.openAppend(p)) return e;
  ssize_t n = ::write(int(f.handle()), data.data(), data.size());
  return n == ssize_t(data.size()) ? Error() : sysError("write", p);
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

Error removeFile(const std::string& p) {
  if (::unlink(p.c_str()) != 0) return sysError("remove", p);
  return {};
}

Error syncDisks(const std::vector<std::string>& folders) {
#ifdef __linux__
  std::vector<dev_t> done;
  for (const std::string& folder : folders) {
    // A folder not made yet is on its deepest folder's disk.
    std::string cur = folder.empty() ? "." : folder;
    int fd;
    while ((fd = openRetrying(cur, O_RDONLY | O_DIRECTORY)) < 0 && errno == ENOENT && paths::dir(cur) != cur)
      cur = paths::dir(cur);
    if (fd < 0) return sysError("open", cur);
    struct stat st;
    Error e;
    if (::fstat(fd, &st) != 0) {
      e = sysError("stat", cur);
    } else if (std::find(done.begin(), done.end(), st.st_dev) == done.end()) {
      done.push_back(st.st_dev);
      if (::syncfs(fd) != 0) e = sysError("sync the disk of", cur);
    }
    ::close(fd);
    if (e) return e;
  }
#else
  if (!folders.empty()) ::sync();
#endif
  return {};
}

Error makeDirs(const std::string& p) {
  // Walk up to the deepest folder that exists, then make the rest downwards.
  std::vector<std::string> missing;
  for (std::string cur = p;;) {
    struct stat st;
    if (::stat(cur.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) break;
      return sysError("mkdir", cur, ENOTDIR);
    }
    if (errno != ENOENT && errno != ENOTDIR) return sysError("mkdir", cur);
    missing.push_back(cur);
    std::string parent = paths::dir(cur);
    if (parent == cur || parent == "." || parent == "/") break;
    cur = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // 0755 before the process's mask, as every folder of ours is made.
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return sysError("mkdir", *it);
  }
  return {};
}

Error FileLock::acquire(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  // No wait on a FIFO left in its place.
  int fd = openRetrying(p, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return sysError("open", p);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::of("lock " + p + ": not a plain file");
  }
  // flock, not fcntl: an fcntl lock is the process's, which a second lock
  // of the same process would share, and which closing any descriptor of
  // the file drops.
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Error::of("lock " + p + ": held by another program", Error::Kind::kBusy);
    return sysError("lock", p, err);
  }
  h_ = fd;
  return {};
}

Error FileLock::acquireExisting(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, EINVAL);
  int fd = openRetrying(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return sysError("open", p);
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
  h_ = fd;
  return {};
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
