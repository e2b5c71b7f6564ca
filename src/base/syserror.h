// SPDX-License-Identifier: MIT
// The system's error codes in our terms, written once per system
// (syserror_posix.cpp: errno values; syserror_windows.cpp: the codes of
// GetLastError): the kind of Error a code stands for, and the system's text
// for it. Every module reports a failed system call through these, so a
// missing file is kNotFound wherever it shows.
#pragma once
#include <string>

#include "base/error.h"

namespace recomp::base {

#ifdef _WIN32
using SysCode = unsigned long;  // a DWORD from GetLastError
#else
using SysCode = int;  // an errno value
#endif

// errno, or GetLastError(): the code of this thread's last failed call.
SysCode lastSysCode();
// kNotFound (no such file or folder), kExists (the name is taken), kNoSpace
// (a full disk, a quota, or a file too large for the file system, which is
// as final as a full disk); anything else is kOther.
Error::Kind sysErrorKind(SysCode code);
// The system's text for code: strerror's, or the message table's
// (winErrorText in base/win.h).
std::string sysErrorText(SysCode code);
// "<op> <path>: <text>", of the code's kind: a failed call on a file.
Error sysError(const char* op, const std::string& path, SysCode code = lastSysCode());
// "<what>: <text>", of the code's kind: a failed call on anything else.
Error sysError(const std::string& what, SysCode code = lastSysCode());

// A message from the system's message tables without what ends it there:
// the line break, spaces and the full stop. Plain string rules, tested on
// every system; winErrorText and WinHTTP's texts apply them.
std::string trimMessage(std::string text);

}  // namespace recomp::base
