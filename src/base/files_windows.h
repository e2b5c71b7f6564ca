// SPDX-License-Identifier: MIT
// What the Windows variants of base/files.h share (files_windows.cpp,
// openfile_windows.cpp, newfile_windows.cpp). Not for use outside the
// module.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

#include "base/error.h"

namespace recomp::base {

// Every handle lets others read, write and delete, so a file can be read
// while another handle still writes it.
inline constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes all n bytes through h, in pieces the call can take; p names the
// file in the error.
Error writeAll(HANDLE h, const std::string& p, const char* data, size_t n);

}  // namespace recomp::base
