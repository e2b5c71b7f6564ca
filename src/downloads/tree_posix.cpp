// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "base/files.h"
#include "base/syserror.h"
#include "base/walk.h"
#include "downloads/tree.h"

namespace recomp::downloads {

using base::sysError;

namespace {

// Folders kept open for the files that follow, well below the usual limit
// of 1024 descriptors; a deeper walk closes each level once past it.
constexpr size_t kMaxOpenFolders = 64;

Error linkError(const std::string& full) { return Error::of("refusing to write through the link " + full); }

// Opens the folder name in the folder at, making it when missing, never
// through a link.
Error openFolder(int at, const std::string& name, const std::string& full, int& fd) {
  int err = base::openFolderAt(at, name, true, fd);
  if (err == 0) return {};
  if (err == base::kIsLink) return linkError(full);
  return sysError("mkdir", full, err);
}

}  // namespace

struct Tree::Impl {
  int root = -1;
  std::unordered_map<std::string, int> folders;  // open folders by path below the root
  // The last folder reached past a full map, so the files that follow in it
  // cost nothing either.
  std::string lastRel;
  int lastFd = -1;
  // The file being written: its folder (one held above), its name, and
  // the name it is made under (name itself, or one beside it).
  int dir = -1;
  std::string name, made;
  unsigned mode = 0;

  ~Impl() {
    closeFolders();
    if (lastFd >= 0) ::close(lastFd);
    if (root >= 0) ::close(root);
  }

  void closeFolders() {
    for (auto& [rel, fd] : folders) ::close(fd);
    folders.clear();
  }

  // The folder rel below the root, made as needed, walking down from the
  // deepest folder already open; it stays open until the next call.
  Error folder(const std::string& rootPath, const std::string& rel, int& out) {
    out = root;
    if (rel.empty()) return {};
    if (auto it = folders.find(rel); it != folders.end()) {
      out = it->second;
      return {};
    }
    if (lastFd >= 0 && rel == lastRel) {
      out = lastFd;
      return {};
    }
    // Archives list a folder's files together: when the map is full, the
    // folders of the files before are seldom needed again.
    if (folders.size() >= kMaxOpenFolders) closeFolders();
    size_t start = 0;
    for (size_t cut = rel.rfind('/'); cut != std::string::npos && cut > 0; cut = rel.rfind('/', cut - 1)) {
      if (auto it = folders.find(rel.substr(0, cut)); it != folders.end()) {
        out = it->second;
        start = cut + 1;
        break;
      }
    }
    bool transient = false;  // out is closed once the walk has left it
    while (start < rel.size()) {
      size_t end = std::min(rel.find('/', start), rel.size());
      std::string prefix = rel.substr(0, end);
      int child = -1;
      Error e = openFolder(out, rel.substr(start, end - start), rootPath + '/' + prefix, child);
      if (transient) ::close(out);
      if (e) {
        out = -1;
        return e;
      }
      out = child;
      transient = folders.size() >= kMaxOpenFolders;
      if (!transient) folders.emplace(std::move(prefix), child);
      start = end + 1;
    }
    if (transient) {
      if (lastFd >= 0) ::close(lastFd);
      lastFd = out;
      lastRel = rel;
    }
    return {};
  }
};

Tree::Tree() : impl_(std::make_unique<Impl>()) {}

Tree::~Tree() { abandon(); }

Error Tree::open(const std::string& root) {
  if (Error e = base::makeDirs(root)) return e;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sysError("open", root, errno);
  impl_ = std::make_unique<Impl>();
  impl_->root = fd;
  root_ = root;
  return {};
}

Error Tree::makeFolder(const std::string& rel) {
  if (rel.find('\0') != std::string::npos) return sysError("mkdir", root_ + '/' + rel, EINVAL);
  int fd = -1;
  return impl_->folder(root_, rel, fd);
}

void Tree::setOptions(bool durable, std::function<bool(std::string_view rel)> reserved) {
  durable_ = durable;
  reserved_ = std::move(reserved);
}

void Tree::sweep(const std::string& rel, std::vector<std::string>& removed) {
  int dir = -1;
  if (impl_->folder(root_, rel, dir)) return;
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const struct dirent* en = ::readdir(d)) {
    if (!isPartName(en->d_name)) continue;
    struct stat st;
    if (::fstatat(dir, en->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & 07777) != 0 || st.st_uid != ::geteuid())
      continue;
    if (::unlinkat(dir, en->d_name, 0) == 0) removed.push_back(rel.empty() ? en->d_name : rel + '/' + en->d_name);
  }
  ::closedir(d);
}

Error Tree::checkFileName(const std::string& rel) const {
  if (rel.find('\0') != std::string::npos) return sysError("open", root_ + '/' + rel, EINVAL);
  return {};
}

bool Tree::openKept(const std::string& rel, uint64_t size, base::File& in, unsigned& perm) {
  if (rel.find('\0') != std::string::npos) return false;
  size_t slash = rel.rfind('/');
  int dir = -1;
  if (impl_->folder(root_, slash == std::string::npos ? "" : rel.substr(0, slash), dir)) return false;
  int fd = ::openat(dir, rel.c_str() + (slash + 1), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  in.adopt(fd, root_ + '/' + rel);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
      uint64_t(st.st_size) != size) {
    (void)in.close();
    return false;
  }
  perm = st.st_mode & 07777;
  return true;
}

Error Tree::create(const std::string& rel, unsigned mode) {
  abandon();
  Impl& t = *impl_;
  size_t slash = rel.rfind('/');
  std::string dirRel = slash == std::string::npos ? "" : rel.substr(0, slash);
  std::string name = rel.substr(slash + 1);
  const std::string full = root_ + '/' + rel;
  if (Error e = checkFileName(rel)) return e;
  if (Error e = t.folder(root_, dirRel, t.dir)) return e;
  // Always a new file: no link is followed, no file written in place (one
  // with other names, hard links, would change under them too), and no
  // wait on a FIFO someone left there.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  std::string made = name;
  int fd = ::openat(t.dir, made.c_str(), flags, mode);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    if (::fstatat(t.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      t.dir = -1;
      return sysError("open", full, EISDIR);
    }
    // Written beside what is there and renamed over it once whole: until
    // then the old file, and every other name it has, stays as it was; a
    // link there is replaced itself, its target untouched.
    // Made with no permission bits until it is in place: the mark by which
    // a sweep knows a killed run's leftover from a file of the archive.
    for (int n = 0; fd < 0 && errno == EEXIST && n < 100; n++) {
      made = name + ".part" + std::to_string(n);
      if (reserved_ && reserved_(dirRel.empty() ? made : dirRel + '/' + made)) continue;
      fd = ::openat(t.dir, made.c_str(), flags, 0);
    }
  }
  if (fd < 0) {
    int err = errno;
    t.dir = -1;
    return sysError("open", full.substr(0, full.size() - name.size()) + made, err);
  }
  out_.adopt(fd, full);
  t.name = std::move(name);
  t.made = std::move(made);
  t.mode = mode;
  return {};
}

Error Tree::commit() {
  Impl& t = *impl_;
  // A file written beside another keeps its mark (no permission bits)
  // until it has taken the other's place: a run killed at any moment
  // before leaves only marked files beside others, which the next run's
  // sweep removes. Its mode comes after the rename, through a second
  // descriptor of the file.
  const bool beside = t.made != t.name;
  base::File placed;
  Error e;
  if (!beside) {
    e = out_.setMode(t.mode);
  } else if (int fd = ::fcntl(int(out_.handle()), F_DUPFD_CLOEXEC, 3); fd >= 0) {
    placed.adopt(fd, out_.path());
  } else {
    e = sysError("dup", out_.path(), errno);
  }
  // Closed before it is put in place, so a write that fails only at the
  // close never replaces a sound file.
  if (Error c = out_.close(); c && !e) e = c;
  if (!e && beside && ::renameat(t.dir, t.made.c_str(), t.dir, t.name.c_str()) != 0)
    e = sysError("rename", out_.path(), errno);
  if (e) {
    (void)placed.close();
    abandon();
    return e;
  }
  t.made.clear();
  t.dir = -1;
  if (!beside) return {};
  // Killed here, the file is in place without permission bits: the next
  // run cannot read it as its own user and replaces it, or as root finds
  // its bytes right and gives it its bits (openKept, then setMode).
  e = placed.setMode(t.mode);
  if (Error c = placed.close(); c && !e) e = c;
  return e;
}

void Tree::abandon() {
  if (!impl_) return;
  Impl& t = *impl_;
  (void)out_.close();  // the failure that led here is the one reported
  if (t.dir >= 0 && !t.made.empty()) ::unlinkat(t.dir, t.made.c_str(), 0);
  t.made.clear();
  t.dir = -1;
}

}  // namespace recomp::downloads
