// SPDX-License-Identifier: MIT
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/win.h"

namespace recomp::base {

namespace {

// Every handle lets others read, write and delete, so a file can be read
// while another handle still writes it.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error writeAll(HANDLE h, const std::string& p, const char* data, size_t n) {
  while (n > 0) {
    DWORD chunk = DWORD(std::min<size_t>(n, size_t(1) << 30)), w = 0;
    if (!WriteFile(h, data, chunk, &w, nullptr)) return sysError("write", p);
    data += w;
    n -= w;
  }
  return {};
}

Error writeAll(HANDLE h, const std::string& p, const std::string& data) { return writeAll(h, p, data.data(), data.size()); }

Error openFile(const std::string& p, DWORD access, DWORD disposition, intptr_t& h, std::string& path) {
  // A name with a NUL would be cut short by the system.
  if (p.find('\0') != std::string::npos) return sysError("open", p, ERROR_INVALID_NAME);
  HANDLE f = CreateFileW(longPath(p).c_str(), access, kShare, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return sysError("open", p);
  h = reinterpret_cast<intptr_t>(f);
  path = p;
  return {};
}

Error writeNew(const std::string& p, const std::string& data, DWORD disposition, bool flush) {
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  Error e = writeAll(h, p, data);
  if (!e && flush && !FlushFileBuffers(h)) e = sysError("sync", p);
  if (!CloseHandle(h) && !e) e = sysError("close", p);
  return e;
}

// The attributes of what p names, following a link or junction to its
// target as the POSIX stat does.
bool followedAttributes(const std::string& p, DWORD& attrs) {
  std::wstring w = longPath(p);
  attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  attrs = info.dwFileAttributes;
  return true;
}

// The security every folder of ours is made with: a protected DACL that
// lets in only the user, SYSTEM and the Administrators, each with full
// control handed on to all that is made inside, as the user's profile
// folder has it. Null when the user's SID cannot be read: the folder then
// inherits from its parent, as any other would.
class OwnFolderSecurity {
 public:
  OwnFolderSecurity() {
    static const std::wstring sddl = [] {
      std::wstring user;
      HANDLE token = nullptr;
      if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
      BYTE buf[512];
      DWORD n = 0;
      wchar_t* text = nullptr;
      if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &n) &&
          ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
        user = text;
        LocalFree(text);
      }
      CloseHandle(token);
      if (user.empty()) return user;
      return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
    }();
    if (!sddl.empty() &&
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sa_.lpSecurityDescriptor,
                                                             nullptr))
      sa_.nLength = sizeof sa_;
  }
  ~OwnFolderSecurity() {
    if (sa_.lpSecurityDescriptor) LocalFree(sa_.lpSecurityDescriptor);
  }
  OwnFolderSecurity(const OwnFolderSecurity&) = delete;
  OwnFolderSecurity& operator=(const OwnFolderSecurity&) = delete;
  SECURITY_ATTRIBUTES* get() { return sa_.lpSecurityDescriptor ? &sa_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES sa_{};
};

}  // namespace

unsigned long renameInFolder(void* file, void* folder, const std::wstring& name) {
  // NtSetInformationFile itself: SetFileInformationByHandle passes the
  // same record on, but Wine's first turns the name into a full path, which
  // with a folder's handle it then refuses.
  using SetInformation = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
  using ToWin32 = ULONG(NTAPI*)(LONG);
  static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  static const auto set = reinterpret_cast<SetInformation>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
  static const auto toWin32 = reinterpret_cast<ToWin32>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (!set || !toWin32) return ERROR_PROC_NOT_FOUND;
  constexpr int kFileRenameInformation = 10;
  // FILE_RENAME_INFO has the layout of the native FILE_RENAME_INFORMATION.
  std::vector<char> buf(offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = folder;
  info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  IO_STATUS_BLOCK io{};
  LONG status = set(file, &io, info, ULONG(buf.size()), kFileRenameInformation);
  return status >= 0 ? ERROR_SUCCESS : toWin32(status);
}

unsigned long removeOnClose(void* file) {
  FILE_DISPOSITION_INFO info{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) ? ERROR_SUCCESS : GetLastError();
}

bool isDir(const std::string& p) {
  DWORD attrs = 0;
  return !p.empty() && followedAttributes(p, attrs) && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const std::string& p) {
  DWORD attrs = 0;
  return !p.empty() && followedAttributes(p, attrs) && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool pathExists(const std::string& p) {
  return !p.empty() && GetFileAttributesW(longPath(p).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<DirEntry> listDir(const std::string& p) {
  std::vector<DirEntry> out;
  if (p.empty()) return out;
  std::wstring pattern = longPath(p);
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    // A junction or a link to a folder is not a folder here: links are not followed.
    bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    out.push_back({narrow(name), dir});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Error freeSpace(const std::string& p, uint64_t& bytes) {
  bytes = 0;
  for (std::string cur = p.empty() ? "." : p;;) {
    ULARGE_INTEGER avail;
    std::wstring w = longPath(cur);
    if (w.back() != L'\\') w += L'\\';  // a folder's path, as the call wants it
    if (GetDiskFreeSpaceExW(w.c_str(), &avail, nullptr, nullptr)) {
      bytes = avail.QuadPart;
      return {};
    }
    DWORD code = GetLastError();
    std::string parent = paths::dir(cur);
    if ((code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) || parent == cur)
      return sysError("free space of", cur, code);
    cur = std::move(parent);
  }
}

bool fileRoom(const std::string& p, uint64_t& bytes, bool& onlyName) {
  if (p.empty()) return false;
  // Without backup semantics a folder does not open; a link opens as itself.
  HANDLE h = CreateFileW(longPath(p).c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO info{};
  bool ok = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
            GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
            !(tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  CloseHandle(h);
  if (!ok) return false;
  bytes = uint64_t(info.AllocationSize.QuadPart);
  onlyName = info.NumberOfLinks == 1;
  return true;
}

Error readFile(const std::string& p, std::string& out) {
  out.clear();
  // A folder cannot be opened without backup semantics: it fails here.
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  Error e;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      e = sysError("read", p);
      break;
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  CloseHandle(h);
  if (e) out.clear();
  return e;
}

Error writeFile(const std::string& p, const std::string& data, unsigned) { return writeNew(p, data, CREATE_ALWAYS, false); }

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
  // Every handle of ours shares deleting, so the held one lets the rename through.
  if (!e &&
      !MoveFileExW(longPath(tmp).c_str(), longPath(p).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    e = sysError("rename", tmp);
  if (e) DeleteFileW(longPath(tmp).c_str());
  return e;
}

// Windows has no permission bits to set; the read-only attribute stays as it is.
Error setMode(const std::string&, unsigned) { return {}; }

Error appendFile(const std::string& p, const std::string& data) {
  File f;
  if (Error e = f.openAppend(p)) return e;
  DWORD n = 0;
  return WriteFile(reinterpret_cast<HANDLE>(f.handle()), data.data(), DWORD(data.size()), &n, nullptr) &&
                 n == DWORD(data.size())
             ? Error()
             : sysError("write", p);
}

std::FILE* openNewFile(const std::string& p) {
  const std::wstring w = longPath(p);
  for (int tries = 0; tries < 3; tries++) {
    // Made new, which never writes through what is there; a link in its
    // place is opened as itself and removed by its handle.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
      if (fd < 0) {
        CloseHandle(h);
        return nullptr;
      }
      std::FILE* f = _fdopen(fd, "w+b");
      if (!f) _close(fd);
      return f;
    }
    if (sysErrorKind(GetLastError()) != Error::Kind::kExists) return nullptr;
    HANDLE old = CreateFileW(w.c_str(), DELETE, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
      if (sysErrorKind(GetLastError()) == Error::Kind::kNotFound) continue;
      return nullptr;
    }
    DWORD code = removeOnClose(old);
    CloseHandle(old);
    if (code != ERROR_SUCCESS) return nullptr;
  }
  return nullptr;
}

std::FILE* openNumberedFile(std::string& p) {
  for (int n = 1; n <= 1000; n++) {
    const std::string name = numberedName(p, n);
    // A link in the place is opened as itself, and so is taken.
    HANDLE h = CreateFileW(longPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (sysErrorKind(GetLastError()) == Error::Kind::kExists) continue;
      return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      return nullptr;
    }
    std::FILE* f = _fdopen(fd, "w+b");
    if (!f) {
      _close(fd);
      return nullptr;
    }
    p = name;
    return f;
  }
  return nullptr;
}

Error removeFile(const std::string& p) {
  if (!DeleteFileW(longPath(p).c_str())) return sysError("remove", p);
  return {};
}

// No call makes a whole disk durable without administrator's rights:
// each file that must last is flushed by itself.
Error syncDisks(const std::vector<std::string>&) { return {}; }

Error makeDirs(const std::string& p) {
  // Walk up to the deepest folder that exists, then make the rest downwards.
  std::vector<std::string> missing;
  for (std::string cur = p;;) {
    DWORD attrs = GetFileAttributesW(longPath(cur).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (attrs & FILE_ATTRIBUTE_DIRECTORY) break;
      return sysError("mkdir", cur, ERROR_DIRECTORY);
    }
    missing.push_back(cur);
    std::string parent = paths::dir(cur);
    if (parent == cur || parent.size() <= 3) break;
    cur = std::move(parent);
  }
  OwnFolderSecurity own;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(longPath(*it).c_str(), own.get()) && GetLastError() != ERROR_ALREADY_EXISTS)
      return sysError("mkdir", *it);
  }
  return {};
}

Error FileLock::acquire(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return Error::of("lock " + p + ": not a plain file");
  }
  // A lock of the handle's own: a second handle is refused, in this
  // process too, and the system drops it with the handle.
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION)
      return Error::of("lock " + p + ": held by another program", Error::Kind::kBusy);
    return sysError("lock", p, code);
  }
  h_ = reinterpret_cast<intptr_t>(h);
  return {};
}

namespace {

// Where acquireExisting's lock lies: far past any data, so the lock stops
// no read or write of the file; within the range that the archive cache's
// locks take (every byte), so those exclude it too.
constexpr uint64_t kHeldByte = 0x7FFFFFFFFFFFFFFEull;

bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

Error FileLock::acquireExisting(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return Error::of("lock " + p + ": not a plain file");
  }
  OVERLAPPED at{};
  at.Offset = DWORD(kHeldByte);
  at.OffsetHigh = DWORD(kHeldByte >> 32);
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION)
      return Error::of("lock " + p + ": held by another program", Error::Kind::kBusy);
    return sysError("lock", p, code);
  }
  h_ = reinterpret_cast<intptr_t>(h);
  return {};
}

bool FileLock::holds(const std::string& p) const {
  if (h_ == -1) return false;
  // Removed, though its name stays until the last handle closes.
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(h_), FileStandardInfo, &info, sizeof info) ||
      info.DeletePending)
    return false;
  // A file being removed no longer opens: it is no longer the one named.
  HANDLE named = CreateFileW(longPath(p).c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  bool same = sameFile(reinterpret_cast<HANDLE>(h_), named);
  CloseHandle(named);
  return same;
}

void FileLock::release() {
  if (h_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(h_));  // gives the lock up
  h_ = -1;
}

Error File::openRead(const std::string& p) {
  if (Error e = close()) return e;
  return openFile(p, GENERIC_READ, OPEN_EXISTING, h_, path_);
}

Error File::create(const std::string& p, unsigned) {
  if (Error e = close()) return e;
  return openFile(p, GENERIC_WRITE, CREATE_ALWAYS, h_, path_);
}

Error File::createNew(const std::string& p, unsigned) {
  if (Error e = close()) return e;
  return openFile(p, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, h_, path_);
}

void File::adopt(intptr_t handle, const std::string& p) {
  (void)close();  // nothing was written through it that could be lost
  h_ = handle;
  path_ = p;
}

Error File::openAppend(const std::string& p) {
  if (Error e = close()) return e;
  if (p.find('\0') != std::string::npos) return sysError("open", p, ERROR_INVALID_NAME);
  const std::wstring w = longPath(p);
  // A link is opened as itself, and then refused.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  for (int tries = 0; tries < 3; tries++) {
    HANDLE h = CreateFileW(w.c_str(), FILE_APPEND_DATA, kShare, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && sysErrorKind(GetLastError()) == Error::Kind::kNotFound)
      h = CreateFileW(w.c_str(), FILE_APPEND_DATA, kShare, nullptr, CREATE_NEW, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && sysErrorKind(GetLastError()) == Error::Kind::kExists) continue;
    if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
      CloseHandle(h);
      return Error::of("open " + p + ": not a plain file");
    }
    h_ = reinterpret_cast<intptr_t>(h);
    path_ = p;
    return {};
  }
  return sysError("open", p, ERROR_FILE_EXISTS);
}

Error File::write(const char* data, size_t n) { return writeAll(reinterpret_cast<HANDLE>(h_), path_, data, n); }

Error File::readAt(uint64_t off, char* buf, size_t n, size_t& got) {
  HANDLE f = reinterpret_cast<HANDLE>(h_);
  got = 0;
  while (got < n) {
    OVERLAPPED ov{};
    uint64_t at = off + got;
    ov.Offset = DWORD(at);
    ov.OffsetHigh = DWORD(at >> 32);
    DWORD chunk = DWORD(std::min<size_t>(n - got, size_t(1) << 30)), r = 0;
    if (!ReadFile(f, buf + got, chunk, &r, &ov)) {
      DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      return sysError("read", path_, code);
    }
    if (r == 0) break;
    got += r;
  }
  return {};
}

Error File::size(uint64_t& out) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(h_), &s)) return sysError("stat", path_);
  out = uint64_t(s.QuadPart);
  return {};
}

Error File::sync() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(h_))) return sysError("sync", path_);
  return {};
}

// Windows files carry no permission bits.
Error File::setMode(unsigned) { return {}; }

Error File::close() {
  if (h_ == -1) return {};
  HANDLE f = reinterpret_cast<HANDLE>(h_);
  h_ = -1;
  if (!CloseHandle(f)) return sysError("close", path_);
  return {};
}

}  // namespace recomp::base
