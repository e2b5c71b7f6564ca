// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/files.h"
#include "base/syserror.h"
#include "base/walk.h"
#include "base/win.h"
#include "downloads/tree.h"

namespace recomp::downloads {

using base::Place;
using base::placeOf;
using base::sysError;

// As base::File's handles: others may read, write and delete.
static constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

namespace {

// The mark of a file written beside another until it is in place: hidden
// and system, which no file we finish has (Wine keeps these two, not the
// temporary attribute).
constexpr DWORD kMark = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

Error linkError(const std::string& full) { return Error::of("refusing to write through the link " + full); }

bool isExists(DWORD code) { return base::sysErrorKind(code) == Error::Kind::kExists; }

}  // namespace

struct Tree::Impl {
  Place root;                               // where the root really is
  std::vector<char> buf;                    // for placeOf
  std::unordered_set<std::string> folders;  // below the root, known to be real folders
  std::string made;  // the full path of the file being written
  std::string full;  // where it goes: made itself, or replaced by made at the end
  // The folder of the last file moved over another, checked to be where it
  // belongs; the move goes by this handle, not by a path.
  std::string folderRel;
  HANDLE folder = INVALID_HANDLE_VALUE;

  ~Impl() { closeFolder(); }
  void closeFolder() {
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    folder = INVALID_HANDLE_VALUE;
    folderRel.clear();
  }

  // The folder rel below the root (rel "" is the root), opened as itself
  // and checked to be a real folder at its place under the root.
  bool openFolder(const std::string& rootPath, const std::string& rel) {
    if (folder != INVALID_HANDLE_VALUE && folderRel == rel) return true;
    closeFolder();
    const std::string p = rel.empty() ? rootPath : rootPath + '\\' + rel;
    // The root was reached through links on purpose (the user chose it);
    // below it none is entered.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (rel.empty() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(base::longPath(p).c_str(), FILE_TRAVERSE | SYNCHRONIZE, kShare, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    Place got;
    const std::wstring want = rel.empty() ? root.path : root.path + L'\\' + base::widen(rel);
    if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !placeOf(h, buf, got) ||
        got.volume != root.volume || !base::samePath(got.path, want)) {
      CloseHandle(h);
      SetLastError(ERROR_DIRECTORY);
      return false;
    }
    folder = h;
    folderRel = rel;
    return true;
  }
};

Tree::Tree() : impl_(std::make_unique<Impl>()) {}

Tree::~Tree() { abandon(); }

Error Tree::open(const std::string& root) {
  if (Error e = base::makeDirs(root)) return e;
  HANDLE h = CreateFileW(base::longPath(root).c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", root, GetLastError());
  impl_ = std::make_unique<Impl>();
  bool placed = placeOf(h, impl_->buf, impl_->root);
  DWORD code = GetLastError();
  CloseHandle(h);
  if (!placed) return sysError("open", root, code);
  // Paths below it are compared with it joined by "\\".
  if (!impl_->root.path.empty() && impl_->root.path.back() == L'\\') impl_->root.path.pop_back();
  root_ = root;
  return {};
}

// Each folder below the root is checked (or made) once per extraction; a
// reparse point (a link or a junction) is never entered.
Error Tree::makeFolder(const std::string& rel) {
  if (rel.find('\0') != std::string::npos) return sysError("mkdir", root_ + '\\' + rel, ERROR_INVALID_NAME);
  for (size_t end = 0; end < rel.size();) {
    end = std::min(rel.find('\\', end + 1), rel.size());
    std::string prefix = rel.substr(0, end);
    if (impl_->folders.count(prefix)) continue;
    const std::string full = root_ + '\\' + prefix;
    const std::wstring w = base::longPath(full);
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return sysError("mkdir", full, code);
      if (!CreateDirectoryW(w.c_str(), nullptr) && !isExists(GetLastError()))
        return sysError("mkdir", full, GetLastError());
      attrs = GetFileAttributesW(w.c_str());
      if (attrs == INVALID_FILE_ATTRIBUTES) return sysError("mkdir", full, GetLastError());
    }
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return linkError(full);
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return sysError("mkdir", full, ERROR_DIRECTORY);
    impl_->folders.insert(std::move(prefix));
  }
  return {};
}

void Tree::setOptions(bool durable, std::function<bool(std::string_view rel)> reserved) {
  durable_ = durable;
  reserved_ = std::move(reserved);
}

void Tree::sweep(const std::string& rel, std::vector<std::string>& removed) {
  if (makeFolder(rel)) return;  // a real folder at its place, no link
  const std::string dir = rel.empty() ? root_ : root_ + '\\' + rel;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileExW(base::longPath(dir + "\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = base::narrow(fd.cFileName);
    const DWORD attrs = fd.dwFileAttributes;
    if (!isPartName(name) || (attrs & kMark) != kMark ||
        (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      continue;
    if (DeleteFileW(base::longPath(dir + '\\' + name).c_str())) removed.push_back(rel.empty() ? name : rel + '\\' + name);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}

Error Tree::checkFileName(const std::string& rel) const {
  if (rel.find('\0') != std::string::npos) return sysError("open", root_ + '\\' + rel, ERROR_INVALID_NAME);
  return {};
}

bool Tree::openKept(const std::string& rel, uint64_t size, base::File& in, unsigned& perm) {
  Impl& t = *impl_;
  if (rel.find('\0') != std::string::npos) return false;
  size_t slash = rel.rfind('\\');
  if (slash != std::string::npos && makeFolder(rel.substr(0, slash))) return false;
  const std::string full = root_ + '\\' + rel;
  HANDLE h = CreateFileW(base::longPath(full).c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  in.adopt(reinterpret_cast<intptr_t>(h), full);
  // A read-only file would not be what a new one is; one reached through
  // a junction slipped in on the way is not the tree's.
  BY_HANDLE_FILE_INFORMATION info;
  Place got;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) ||
      info.nNumberOfLinks != 1 || ((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow) != size ||
      !placeOf(h, t.buf, got) || got.volume != t.root.volume ||
      !base::samePath(got.path, t.root.path + L'\\' + base::widen(rel))) {
    (void)in.close();
    return false;
  }
  perm = 0;
  return true;
}

Error Tree::create(const std::string& rel, unsigned) {
  abandon();
  Impl& t = *impl_;
  if (Error e = checkFileName(rel)) return e;
  size_t slash = rel.rfind('\\');
  if (slash != std::string::npos)
    if (Error e = makeFolder(rel.substr(0, slash))) return e;
  const std::string full = root_ + '\\' + rel;
  // Made new, never opened: an existing file or link (dangling or not) is
  // not written to; the file is written beside it and moved over it at the
  // end, which replaces a link itself, not its target.
  // A file written beside another bears a mark (kMark) until it
  // is in place: the mark by which a sweep knows a killed run's leftover.
  auto make = [](const std::string& p, HANDLE& h, DWORD attrs) {
    h = CreateFileW(base::longPath(p).c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, kShare, nullptr,
                    CREATE_NEW, attrs | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
  };
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string made = full;
  DWORD code = make(made, h, FILE_ATTRIBUTE_NORMAL);
  if (isExists(code)) {
    // A link to a folder cannot be replaced by a file, and removing it is
    // not safe everywhere (under Wine it removes the target).
    DWORD attrs = GetFileAttributesW(base::longPath(full).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      return linkError(full);
  }
  for (int n = 0; isExists(code) && n < 100; n++) {
    made = full + ".part" + std::to_string(n);
    if (reserved_ && reserved_(made.substr(root_.size() + 1))) continue;
    code = make(made, h, kMark);
  }
  if (code != ERROR_SUCCESS) return sysError("open", made, code);
  // Where the file really went: a link or junction that slipped past the
  // folder checks shows here.
  Place got;
  if (!placeOf(h, t.buf, got) || got.volume != t.root.volume ||
      !base::samePath(got.path, t.root.path + L'\\' + base::widen(made.substr(root_.size() + 1)))) {
    base::removeOnClose(h);
    CloseHandle(h);
    return linkError(full);
  }
  out_.adopt(reinterpret_cast<intptr_t>(h), full);
  t.made = made;
  t.full = full;
  return {};
}

Error Tree::commit() {
  Impl& t = *impl_;
  HANDLE h = reinterpret_cast<HANDLE>(out_.handle());
  if (durable_ && !FlushFileBuffers(h)) {
    Error e = sysError("flush", t.made, GetLastError());
    abandon();
    return e;
  }
  if (t.made != t.full) {
    // The mark goes before the file takes its place.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) {
      Error e = sysError("set attributes", t.made, GetLastError());
      abandon();
      return e;
    }
    // Moved over the file there by the handles of the file and of its
    // folder, both checked: a folder on the way swapped for a link or
    // junction since is not followed.
    const size_t slash = t.full.rfind('\\');
    const std::string rel = slash > root_.size() ? t.full.substr(root_.size() + 1, slash - root_.size() - 1) : "";
    Error e;
    if (!t.openFolder(root_, rel)) {
      DWORD code = GetLastError();
      e = code == ERROR_DIRECTORY ? linkError(t.full.substr(0, slash)) : sysError("open", t.full.substr(0, slash), code);
    } else if (DWORD code = base::renameInFolder(reinterpret_cast<HANDLE>(out_.handle()), t.folder,
                                                 base::widen(t.full.substr(slash + 1)))) {
      e = sysError("rename", t.made, code);
    }
    if (e) {
      abandon();
      return e;
    }
  }
  t.made.clear();
  if (Error e = out_.close()) return e;
  return {};
}

void Tree::abandon() {
  if (!impl_) return;
  Impl& t = *impl_;
  if (out_.isOpen()) {
    // Still open until it is in place, so it goes by its handle.
    if (!t.made.empty()) base::removeOnClose(reinterpret_cast<HANDLE>(out_.handle()));
    (void)out_.close();  // the failure that led here is the one reported
  }
  t.made.clear();
}

}  // namespace recomp::downloads
