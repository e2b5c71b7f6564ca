// SPDX-License-Identifier: MIT
#include <windows.h>

#include "base/syserror.h"
#include "base/win.h"

namespace recomp::base {

SysCode lastSysCode() { return GetLastError(); }

Error::Kind sysErrorKind(SysCode code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return Error::Kind::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Error::Kind::kExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return Error::Kind::kNoSpace;
    default: return Error::Kind::kOther;
  }
}

std::string sysErrorText(SysCode code) { return winErrorText(code); }

std::string messageText(unsigned long code, void* module) {
  const DWORD from = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | from | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  return trimMessage(narrow(w));
}

std::string winErrorText(unsigned long code) {
  std::string s = messageText(code, nullptr);
  return s.empty() ? "Windows error " + std::to_string(code) : s;
}

}  // namespace recomp::base
