// SPDX-License-Identifier: MIT
#include <windows.h>

#include "downloads/cache.h"

namespace recomp::downloads {

// A lock of every byte the file may have; locks belong to the handle, so
// two handles in one process exclude each other as two processes do.
bool tryLock(base::File& f, bool exclusive) {
  if (!f.isOpen()) return false;
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(reinterpret_cast<HANDLE>(f.handle()), flags, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

}  // namespace recomp::downloads
