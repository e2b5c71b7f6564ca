// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>

#include "base/win.h"
#include "downloads/file.h"

namespace recomp::downloads {

static Error winError(const char* op, const std::string& p, DWORD code) {
  Error::Kind kind = Error::Kind::kOther;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = Error::Kind::kNotFound;
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) kind = Error::Kind::kExists;
  return Error::of(std::string(op) + " " + p + ": " + base::winErrorText(code), kind);
}

// Every handle lets others read, write and delete, so the archive can be
// read while the download's handle is still open.
static constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static Error openWith(const std::string& p, DWORD access, DWORD disposition, intptr_t& h, std::string& path) {
  if (p.find('\0') != std::string::npos) return winError("open", p, ERROR_INVALID_NAME);
  HANDLE f = CreateFileW(base::widen(p).c_str(), access, kShare, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return winError("open", p, GetLastError());
  h = reinterpret_cast<intptr_t>(f);
  path = p;
  return {};
}

Error File::openRead(const std::string& p) {
  if (Error e = close()) return e;
  return openWith(p, GENERIC_READ, OPEN_EXISTING, h_, path_);
}

Error File::create(const std::string& p, unsigned) {
  if (Error e = close()) return e;
  return openWith(p, GENERIC_WRITE, CREATE_ALWAYS, h_, path_);
}

Error File::createNew(const std::string& p, unsigned) {
  if (Error e = close()) return e;
  return openWith(p, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, h_, path_);
}

Error File::write(const char* data, size_t n) {
  HANDLE f = reinterpret_cast<HANDLE>(h_);
  while (n > 0) {
    DWORD chunk = DWORD(std::min<size_t>(n, size_t(1) << 30)), w = 0;
    if (!WriteFile(f, data, chunk, &w, nullptr)) return winError("write", path_, GetLastError());
    data += w;
    n -= w;
  }
  return {};
}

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
      return winError("read", path_, code);
    }
    if (r == 0) break;
    got += r;
  }
  return {};
}

Error File::size(uint64_t& out) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(h_), &s)) return winError("stat", path_, GetLastError());
  out = uint64_t(s.QuadPart);
  return {};
}

// Windows files carry no permission bits.
Error File::setMode(unsigned) { return {}; }

Error File::close() {
  if (h_ == -1) return {};
  HANDLE f = reinterpret_cast<HANDLE>(h_);
  h_ = -1;
  if (!CloseHandle(f)) return winError("close", path_, GetLastError());
  return {};
}

}  // namespace recomp::downloads
