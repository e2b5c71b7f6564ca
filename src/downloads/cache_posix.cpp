// SPDX-License-Identifier: MIT
#include <sys/file.h>

#include <cerrno>

#include "downloads/cache.h"

namespace recomp::downloads {

// flock locks belong to the open file, so two opens in one process exclude
// each other as two processes do.
bool tryLock(base::File& f, bool exclusive) {
  if (!f.isOpen()) return false;
  int rc;
  do {
    rc = ::flock(int(f.handle()), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace recomp::downloads
