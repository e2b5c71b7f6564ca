// SPDX-License-Identifier: MIT
#include <windows.h>

#include "base/paths.h"
#include "base/syserror.h"
#include "base/walk.h"
#include "base/win.h"

namespace recomp::base {

namespace {

// As base::File's handles: others may read, write and delete.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FileDispositionInfoEx (Windows 10 1607 and later), past the classes the
// headers declare for the Windows version we build for.
constexpr auto kDispositionInfoEx = FILE_INFO_BY_HANDLE_CLASS(21);
constexpr ULONG kDispositionDelete = 0x1, kDispositionPosix = 0x2, kDispositionIgnoreReadOnly = 0x10;

Error failed(const std::string& p, DWORD code) {
  return Error::of(p + ": " + sysErrorText(code), sysErrorKind(code));
}

uint64_t fileIndex(const BY_HANDLE_FILE_INFORMATION& i) {
  return (uint64_t(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
}

HANDLE openFolderHandle(const std::string& p, bool itself) {
  return CreateFileW(longPath(p).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     kShare, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

// Marks the open file for removal: at once, its name gone with it, where
// the system can (POSIX semantics, read-only or not); elsewhere (older
// systems, Wine) with the read-only attribute taken off first, and put back
// should the removal fail.
DWORD dispose(HANDLE h) {
  ULONG ex = kDispositionDelete | kDispositionPosix | kDispositionIgnoreReadOnly;
  if (SetFileInformationByHandle(h, kDispositionInfoEx, &ex, sizeof ex)) return ERROR_SUCCESS;
  DWORD code = GetLastError();
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION) return code;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return GetLastError();
  const DWORD attrs = basic.FileAttributes;
  auto setAttributes = [h](DWORD a) {
    FILE_BASIC_INFO b{};  // times of 0 stay as they are
    b.FileAttributes = a ? a : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &b, sizeof b);
  };
  if ((attrs & FILE_ATTRIBUTE_READONLY) && !setAttributes(attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)))
    return GetLastError();
  FILE_DISPOSITION_INFO plain{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return ERROR_SUCCESS;
  code = GetLastError();
  if (attrs & FILE_ATTRIBUTE_READONLY) (void)setAttributes(attrs);
  return code;
}

}  // namespace

bool placeOf(void* h, std::vector<char>& buf, Place& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  buf.resize(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  if (!GetFileInformationByHandleEx(h, FileNameInfo, buf.data(), DWORD(buf.size()))) return false;
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buf.data());
  out.volume = info.dwVolumeSerialNumber;
  out.path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
  return true;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool fileIdOf(const std::string& p, FileId& id) {
  if (p.empty()) return false;
  HANDLE h = CreateFileW(longPath(p).c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (ok) id = {info.dwVolumeSerialNumber, fileIndex(info)};
  return ok;
}

struct Folder::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  Place place;  // where it really is: its entries must be there
  FileId id;
  mutable std::vector<char> buf;
  ~Impl() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // The entry name, opened as itself (never what a link leads to) with
  // access, and checked to be where an entry of this folder is: a system
  // that follows a link all the same (Wine does) gives another place.
  DWORD openEntry(const std::string& full, const std::string& name, DWORD access, HANDLE& out, bool& elsewhere) {
    elsewhere = false;
    out = CreateFileW(longPath(full).c_str(), access, kShare, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE) return GetLastError();
    Place got;
    if (!placeOf(out, buf, got)) {
      DWORD code = GetLastError();
      CloseHandle(out);
      out = INVALID_HANDLE_VALUE;
      return code;
    }
    elsewhere = got.volume != place.volume || !samePath(got.path, place.path + L'\\' + widen(name));
    return ERROR_SUCCESS;
  }
};

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;

Error Folder::open(const std::string& p) {
  close();
  auto impl = std::make_unique<Impl>();
  impl->h = openFolderHandle(p, false);
  if (impl->h == INVALID_HANDLE_VALUE) return failed(p, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(impl->h, &info) || !placeOf(impl->h, impl->buf, impl->place))
    return failed(p, GetLastError());
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return failed(p, ERROR_DIRECTORY);
  // Paths below it are compared with it joined by "\".
  if (!impl->place.path.empty() && impl->place.path.back() == L'\\') impl->place.path.pop_back();
  impl->id = {info.dwVolumeSerialNumber, fileIndex(info)};
  impl_ = std::move(impl);
  path_ = p;
  return {};
}

Error Folder::openIn(const Folder& parent, const std::string& name) {
  close();
  const std::string full = paths::join({parent.path_, name});
  if (!parent.impl_) return failed(full, ERROR_INVALID_HANDLE);
  if (name.empty() || name.find_first_of(std::string("\\/:\0", 4)) != std::string::npos)
    return failed(full, ERROR_INVALID_NAME);
  auto impl = std::make_unique<Impl>();
  impl->h = openFolderHandle(full, true);
  if (impl->h == INVALID_HANDLE_VALUE) return failed(full, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(impl->h, &info) || !placeOf(impl->h, impl->buf, impl->place))
    return failed(full, GetLastError());
  const bool elsewhere = impl->place.volume != parent.impl_->place.volume ||
                         !samePath(impl->place.path, parent.impl_->place.path + L'\\' + widen(name));
  if (elsewhere || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Error::of(full + ": a link, not a folder");
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return failed(full, ERROR_DIRECTORY);
  impl->id = {info.dwVolumeSerialNumber, fileIndex(info)};
  impl_ = std::move(impl);
  path_ = full;
  return {};
}

void Folder::close() { impl_.reset(); }

bool Folder::isOpen() const { return impl_ != nullptr; }

Error Folder::id(FileId& out) const {
  if (!impl_) return failed(path_, ERROR_INVALID_HANDLE);
  out = impl_->id;
  return {};
}

// By the folder's handle: the entries of this folder, wherever its path
// leads by now.
Error Folder::list(std::vector<FolderEntry>& out) const {
  out.clear();
  if (!impl_) return failed(path_, ERROR_INVALID_HANDLE);
  std::vector<char> buf(64 * 1024);
  for (FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;; cls = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(impl_->h, cls, buf.data(), DWORD(buf.size()))) {
      DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return {};
      return failed(path_, code);
    }
    for (size_t at = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.data() + at);
      const std::string name = narrow(std::wstring(e->FileName, e->FileNameLength / sizeof(wchar_t)));
      if (name != "." && name != "..") {
        FolderEntry entry;
        entry.name = name;
        const DWORD a = e->FileAttributes;
        entry.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::kLink
                     : (a & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::kFolder
                                                        : EntryKind::kFile;
        if (entry.kind == EntryKind::kFile) entry.room = uint64_t(e->AllocationSize.QuadPart);
        entry.id = {impl_->id.volume, uint64_t(e->FileId.QuadPart)};
        out.push_back(std::move(entry));
      }
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

Error Folder::look(const std::string& name, FolderEntry& out) const {
  const std::string full = paths::join({path_, name});
  if (!impl_) return failed(full, ERROR_INVALID_HANDLE);
  out = FolderEntry();
  out.name = name;
  HANDLE h;
  bool elsewhere = false;
  if (DWORD code = impl_->openEntry(full, name, FILE_READ_ATTRIBUTES, h, elsewhere)) return failed(full, code);
  BY_HANDLE_FILE_INFORMATION info;
  FILE_STANDARD_INFO standard{};
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard);
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) return failed(full, code);
  const DWORD a = info.dwFileAttributes;
  out.kind = elsewhere || (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::kLink
             : (a & FILE_ATTRIBUTE_DIRECTORY)                ? EntryKind::kFolder
                                                             : EntryKind::kFile;
  if (out.kind == EntryKind::kFile && info.nNumberOfLinks == 1) out.room = uint64_t(standard.AllocationSize.QuadPart);
  out.id = {info.dwVolumeSerialNumber, fileIndex(info)};
  return {};
}

// By the entry's own handle, checked to be the entry: a link goes itself,
// and one that this system opens only as what it leads to (Wine) stays.
Error Folder::remove(const std::string& name, bool folder) const {
  const std::string full = paths::join({path_, name});
  if (!impl_) return failed(full, ERROR_INVALID_HANDLE);
  // A folder's last entries may keep its name a moment after their removal
  // where another program (a virus scanner, the indexer) holds them.
  for (int attempt = 0;; attempt++) {
    HANDLE h;
    bool elsewhere = false;
    DWORD code = impl_->openEntry(full, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, h,
                                  elsewhere);
    // A name that is there but opens as nothing is a link to nothing that
    // this system follows all the same.
    const bool gone = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) &&
                      GetFileAttributesW(longPath(full).c_str()) == INVALID_FILE_ATTRIBUTES;
    if (gone) return {};
    if (code && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return failed(full, code);
    if (code || elsewhere) {
      if (!code) CloseHandle(h);
      return Error::said(
          Message("{path}: this system opens only what the link leads to, so the link stays", {{"path", full}}));
    }
    code = dispose(h);
    CloseHandle(h);
    if (code == ERROR_SUCCESS) return {};
    if (!folder || code != ERROR_DIR_NOT_EMPTY || attempt == 10) return failed(full, code);
    Sleep(20);
  }
}

}  // namespace recomp::base
