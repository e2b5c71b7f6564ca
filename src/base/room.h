// SPDX-License-Identifier: MIT
// The room free on a disk and the disk's name, as the start screen shows
// them beside the build folder.
#pragma once
#include <cstdint>
#include <string>

#include "base/error.h"

namespace recomp::base {

struct Room {
  uint64_t free = 0;   // bytes this user may still write there
  std::string volume;  // the disk: its drive ("D:", "\\server\share") on Windows, its mount point elsewhere
  bool operator==(const Room&) const = default;
};

// The room on the disk that holds p, or would hold it: p's deepest folder
// that exists is asked (a statfs and a few stats, or two calls on Windows).
Error freeRoom(const std::string& p, Room& out);

}  // namespace recomp::base
