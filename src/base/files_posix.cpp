// SPDX-License-Identifier: MIT
// base/files.h on POSIX systems: the calls by path. The open file and its
// lock are in openfile_posix.cpp, the files made new in newfile_posix.cpp.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "base/files.h"
#include "base/files_posix.h"
#include "base/paths.h"
#include "base/syserror.h"

namespace recomp::base {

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
  Error e = writeAll(fd, p, data.data(), data.size());
  if (::close(fd) != 0 && !e) e = sysError("close", p);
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

}  // namespace recomp::base
