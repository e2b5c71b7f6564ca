// SPDX-License-Identifier: MIT
// Helpers for the Windows variants of every module (sys_windows.cpp).
#pragma once
#ifdef _WIN32
#include <string>

namespace recomp::base {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The form of a path to hand to every Windows file call: the "\\?\" form
// (longPathForm in base/files.h), so paths past 260 characters work whatever
// the system's settings; a relative path is made absolute first.
std::wstring longPath(const std::string& utf8);
// The message text of a Windows error code.
std::string winErrorText(unsigned long code);

}  // namespace recomp::base
#endif
