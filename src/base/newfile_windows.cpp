// SPDX-License-Identifier: MIT
// base/files.h on Windows: the files made new, never through a link in
// their place (replaceFile, openNewFile, openNumberedFile), and the calls
// by handle of base/win.h that rename and remove what a handle holds,
// whatever its path leads to by now.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/files.h"
#include "base/files_parts.h"
#include "base/files_windows.h"
#include "base/syserror.h"
#include "base/win.h"

namespace recomp::base {

namespace {

// A new file's handle as a stream, read-write; closed, and null, when it
// cannot be made one.
std::FILE* streamOf(HANDLE h) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "w+b");
  if (!f) _close(fd);
  return f;
}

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

Error replaceFile(const std::string& p, const std::string& data, unsigned mode) {
  std::string tmp;
  FileLock held;  // a sweep leaves it alone until it is renamed or removed
  if (Error e = writeHeldTemporary(p, data, mode, tmp, held)) return e;
  // Every handle of ours shares deleting, so the held one lets the rename through.
  if (!MoveFileExW(longPath(tmp).c_str(), longPath(p).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Error e = sysError("rename", tmp);
    DeleteFileW(longPath(tmp).c_str());
    return e;
  }
  return {};
}

std::FILE* openNewFile(const std::string& p) {
  const std::wstring w = longPath(p);
  for (int tries = 0; tries < 3; tries++) {
    // Made new, which never writes through what is there; a link in its
    // place is opened as itself and removed by its handle.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) return streamOf(h);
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
    std::FILE* f = streamOf(h);
    if (f) p = name;
    return f;
  }
  return nullptr;
}

}  // namespace recomp::base
