// SPDX-License-Identifier: MIT
// Helpers for the Windows variants of every module (sys_windows.cpp).
#pragma once
#ifdef _WIN32
#include <string>

namespace recomp::base {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The message text of a Windows error code.
std::string winErrorText(unsigned long code);

}  // namespace recomp::base
#endif
