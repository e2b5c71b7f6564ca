// SPDX-License-Identifier: MIT
// The benchmark's stand-in for an antivirus on Windows, what slow_close_shim
// is on Linux: once installed, each CloseHandle of a file open for writing
// made anywhere in this program (the extraction's included) takes a given
// number of microseconds more. It points this program's import of
// KERNEL32!CloseHandle at a wrapper, so it lives in the benchmark alone:
// the product's code is not changed and calls CloseHandle as it always does.
#pragma once
#include <cstdint>

namespace slowclose {

// Installs the wrapper with the given delay; false when this program's
// import of CloseHandle was not found.
bool install(unsigned delayUs);
// The closes delayed so far and the time they waited, summed.
uint64_t slowed();
double waitedSeconds();

}  // namespace slowclose
