// SPDX-License-Identifier: MIT
// Helpers for the Windows variants of every module (sys_windows.cpp,
// syserror_windows.cpp).
#pragma once
#ifdef _WIN32
#include <string>

namespace recomp::base {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The system's folder (System32), from GetSystemDirectoryW: never from an
// environment variable, which whoever starts us can set.
std::string systemFolder();
// The form of a path to hand to every Windows file call: the "\\?\" form
// (longPathForm in base/files.h), so paths past 260 characters work whatever
// the system's settings; a relative path is made absolute first.
std::wstring longPath(const std::string& utf8);
// Renames the open file (opened with DELETE access) to name in the open
// folder, over a file of that name, by their handles: whatever their paths
// lead to by now, it is this file that moves, into this folder. 0, or the
// Windows error code.
unsigned long renameInFolder(void* file, void* folder, const std::wstring& name);
// Marks the open file for removal when its last handle closes, by its
// handle: it is this file that goes, whatever its path leads to by now. 0,
// or the Windows error code.
unsigned long removeOnClose(void* file);
// The message text of a Windows error code; "Windows error <code>" when the
// system has none (syserror_windows.cpp).
std::string winErrorText(unsigned long code);
// The text of code in the message table of module (an HMODULE), or the
// system's when module is null, trimmed (trimMessage in base/syserror.h);
// empty when the table has none.
std::string messageText(unsigned long code, void* module);

}  // namespace recomp::base
#endif
