// SPDX-License-Identifier: MIT
// What the POSIX variants of base/files.h share (files_posix.cpp,
// openfile_posix.cpp, newfile_posix.cpp). Not for use outside the module.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/error.h"

namespace recomp::base {

// open(2) with O_CLOEXEC, again after an interruption.
int openRetrying(const std::string& p, int flags, mode_t mode = 0);
// Writes all n bytes to fd, again after an interruption; p names the file
// in the error.
Error writeAll(int fd, const std::string& p, const char* data, size_t n);

}  // namespace recomp::base
