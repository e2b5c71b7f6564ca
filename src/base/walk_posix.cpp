// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"
#include "base/syserror.h"
#include "base/walk.h"

namespace recomp::base {

namespace {

// The text reads "<path>: why"; the kind made from the same errno lets callers tell a missing
// entry from other failures without parsing it.
Error failed(const std::string& p, int err) { return Error::of(p + ": " + sysErrorText(err), sysErrorKind(err)); }

// The entry name of the folder at, looked at as itself; false with err
// when it cannot be.
bool lookAt(int at, const char* name, FolderEntry& out, int& err) {
  // On failure out is left untouched, and errno is handed back through err before a later call can
  // overwrite it.
  struct stat st;
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
    return false;
  }
  out.kind = S_ISLNK(st.st_mode)   ? EntryKind::kLink
             : S_ISDIR(st.st_mode) ? EntryKind::kFolder
             : S_ISREG(st.st_mode) ? EntryKind::kFile
                                   : EntryKind::kOther;
  // What the disk gave it, less for a sparse file; a file with other names
  // gives nothing back.
  out.room = S_ISREG(st.st_mode) && st.st_nlink == 1 ? uint64_t(st.st_blocks) * 512 : 0;
  out.id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

}  // namespace

// On 0 the caller owns fd and must close it. O_NOFOLLOW guards only the last element of a path, so
// name has to be a single element, not a path with slashes.
int openFolderAt(int at, const std::string& name, bool make, int& fd) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // c_str() ends at the first NUL, so "a\0b" would otherwise open the folder "a".
  if (name.find('\0') != std::string::npos) return EINVAL;
  fd = ::openat(at, name.c_str(), kFlags);
  if (fd >= 0) return 0;
  int err = errno;
  if (err == ENOENT && make) {
    // 0755 before the process's mask, as every folder of ours is made.
    if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    // Opened with the same flags even after EEXIST: whatever another process put there meanwhile
    // is entered only if it is a real folder.
    fd = ::openat(at, name.c_str(), kFlags);
    if (fd >= 0) return 0;
    err = errno;
  }
  struct stat st;
  // Systems differ in which of the two codes a link gives under these flags, and a plain file
  // gives ENOTDIR too, so the entry itself is looked at. A plain file falls through and returns
  // its ENOTDIR.
  if ((err == ELOOP || err == ENOTDIR) && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return kIsLink;
  return err;
}

bool fileIdOf(const std::string& p, FileId& id) {
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return false;
  id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

// Owns the descriptor: it is closed once, when the last Folder it was moved to lets go of it.
struct Folder::Impl {
  int fd = -1;
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
};

// Defaulted here rather than in the header, because unique_ptr can delete Impl only where the type
// is complete.
Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;

Error Folder::open(const std::string& p) {
  // Closed first, so a failed open leaves the folder closed rather than still on the old one.
  close();
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(p, errno);
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  path_ = p;
  return {};
}

Error Folder::openIn(const Folder& parent, const std::string& name) {
  // This comes before parent is used, so parent must be a different Folder.
  close();
  const std::string full = paths::join({parent.path_, name});
  int fd = -1;
  // A closed parent passes -1, which openat refuses with EBADF for a relative name.
  if (int err = openFolderAt(parent.impl_ ? parent.impl_->fd : -1, name, false, fd)) {
    if (err == kIsLink) return Error::of(full + ": a link, not a folder");
    return failed(full, err);
  }
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  path_ = full;
  return {};
}

// path_ stays, so later errors can still name the folder.
void Folder::close() { impl_.reset(); }

bool Folder::isOpen() const { return impl_ != nullptr; }

Error Folder::id(FileId& out) const {
  struct stat st;
  if (!impl_ || ::fstat(impl_->fd, &st) != 0) return failed(path_, impl_ ? errno : EBADF);
  out = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return {};
}

Error Folder::list(std::vector<FolderEntry>& out) const {
  out.clear();
  if (!impl_) return failed(path_, EBADF);
  // A descriptor of its own: the folder's keeps no read position.
  int fd = ::openat(impl_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success the stream takes over fd and closedir closes it; only on failure is it closed by
  // hand, after errno is saved.
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    return failed(path_, err);
  }
  Error e;
  errno = 0;
  while (const struct dirent* en = ::readdir(d)) {
    const std::string name = en->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    int err = 0;
    if (!lookAt(impl_->fd, en->d_name, entry, err)) {
      if (err == ENOENT) continue;  // gone meanwhile
      e = failed(paths::join({path_, name}), err);
      break;
    }
    out.push_back(std::move(entry));
    errno = 0;
  }
  if (!e && errno != 0) e = failed(path_, errno);
  ::closedir(d);
  return e;
}

Error Folder::look(const std::string& name, FolderEntry& out) const {
  if (!impl_) return failed(path_, EBADF);
  out = FolderEntry();
  out.name = name;
  int err = 0;
  if (name.find('\0') != std::string::npos) return failed(paths::join({path_, name}), EINVAL);
  if (!lookAt(impl_->fd, name.c_str(), out, err)) return failed(paths::join({path_, name}), err);
  return {};
}

// unlinkat never follows a link: a link goes itself, whatever it leads to.
Error Folder::remove(const std::string& name, bool folder) const {
  if (!impl_) return failed(path_, EBADF);
  // With AT_REMOVEDIR only an empty folder goes, without it only a non-folder, so an entry swapped
  // for the other type fails instead of being removed.
  if (::unlinkat(impl_->fd, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) {
    if (errno == ENOENT) return {};  // gone already
    return failed(paths::join({path_, name}), errno);
  }
  return {};
}

}  // namespace recomp::base
