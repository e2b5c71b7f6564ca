#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "core/files.h"
#include "core/paths.h"

static Error sysError(const char* op, const std::string& p) { return Error::of(std::string(op) + " " + p + ": " + ::strerror(errno)); }

static Error writeAll(int fd, const std::string& p, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("write", p);
    done += size_t(n);
  }
  return {};
}

Error writeFile(const std::string& p, const std::string& data, unsigned mode) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return sysError("open", p);
  Error e = writeAll(fd, p, data);
  if (::close(fd) != 0 && !e) e = sysError("close", p);
  return e;
}

Error replaceFile(const std::string& p, const std::string& data, unsigned mode) {
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; tries++) {
    tmp = p + ".tmp" + std::to_string(rd() % 1000000000u);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return sysError("open", tmp);
  Error e = writeAll(fd, tmp, data);
  if (!e && ::fsync(fd) != 0) e = sysError("sync", tmp);
  if (::close(fd) != 0 && !e) e = sysError("close", tmp);
  if (!e && ::rename(tmp.c_str(), p.c_str()) != 0) e = sysError("rename", tmp);
  if (e) ::unlink(tmp.c_str());
  return e;
}

Error setMode(const std::string& p, unsigned mode) {
  if (::chmod(p.c_str(), mode) != 0) return sysError("chmod", p);
  return {};
}

Error appendFile(const std::string& p, const std::string& data) {
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return sysError("open", p);
  ssize_t n = ::write(fd, data.data(), data.size());
  Error e = n == ssize_t(data.size()) ? Error() : sysError("write", p);
  ::close(fd);
  return e;
}

std::FILE* openTruncated(const std::string& p) { return std::fopen(p.c_str(), "w+be"); }

// Folders are made 0755 (before the process's mask), parents first.
Error makeDirs(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    errno = ENOTDIR;
    return sysError("mkdir", p);
  }
  std::string parent = paths::dir(p);
  if (parent != p && parent != "." && parent != "/") {
    if (Error e = makeDirs(parent)) return e;
  }
  if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return sysError("mkdir", p);
  return {};
}
