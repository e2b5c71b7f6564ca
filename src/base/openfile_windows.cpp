// SPDX-License-Identifier: MIT
// base/files.h on Windows: File, an open file, and FileLock, the lock held
// through one.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "base/files.h"
#include "base/files_windows.h"
#include "base/syserror.h"
#include "base/win.h"

namespace recomp::base {

Error writeAll(HANDLE h, const std::string& p, const char* data, size_t n) {
  while (n > 0) {
    DWORD chunk = DWORD(std::min<size_t>(n, size_t(1) << 30)), w = 0;
    if (!WriteFile(h, data, chunk, &w, nullptr)) return sysError("write", p);
    data += w;
    n -= w;
  }
  return {};
}

namespace {

Error openFile(const std::string& p, DWORD access, DWORD disposition, intptr_t& h, std::string& path) {
  // A name with a NUL would be cut short by the system.
  if (p.find('\0') != std::string::npos) return sysError("open", p, ERROR_INVALID_NAME);
  HANDLE f = CreateFileW(longPath(p).c_str(), access, kShare, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return sysError("open", p);
  h = reinterpret_cast<intptr_t>(f);
  path = p;
  return {};
}

// Whether h is open on a plain file: not a folder, and not a link or
// junction opened as itself.
bool plainFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) &&
         !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

// Locks one byte at at of the file p opened as h, without waiting: kBusy
// while another handle holds it. A lock of the handle's own: a second
// handle is refused, in this process too, and the system drops it with
// the handle. h becomes the lock's (out), or is closed on a failure.
Error lockOpened(HANDLE h, const std::string& p, uint64_t at, intptr_t& out) {
  if (!plainFile(h)) {
    CloseHandle(h);
    return Error::of("lock " + p + ": not a plain file");
  }
  OVERLAPPED where{};
  where.Offset = DWORD(at);
  where.OffsetHigh = DWORD(at >> 32);
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION)
      return Error::of("lock " + p + ": held by another program", Error::Kind::kBusy);
    return sysError("lock", p, code);
  }
  out = reinterpret_cast<intptr_t>(h);
  return {};
}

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

Error FileLock::acquire(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  return lockOpened(h, p, 0, h_);
}

Error FileLock::acquireExisting(const std::string& p) {
  release();
  if (p.find('\0') != std::string::npos) return sysError("open", p, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  return lockOpened(h, p, kHeldByte, h_);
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
    if (!plainFile(h)) {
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
