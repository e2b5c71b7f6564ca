// SPDX-License-Identifier: MIT
// The words of the room on the disk, as the start screen and its question
// say them. The flow's questions themselves are Flow's (app/questions.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "base/room.h"

namespace recomp::app {

// A size in the units a drive's properties show: "41.2 GB" (1024³ bytes a
// GB, to a tenth), "512 MB" below one; up rounds a tenth up, else down.
std::string sizeText(uint64_t bytes, bool up);
// The start screen's line: "41.2 GB free"; with less than need (0: not
// said), "Only 1.2 GB free: the build needs about 3.0 GB".
std::string roomText(const base::Room& r, uint64_t need);
// Whether the room is less than need.
bool roomShort(const base::Room& r, uint64_t need);
// "The build needs about 3.0 GB and 1.2 GB is free on D:. Build anyway?"
std::string roomQuestion(const base::Room& r, uint64_t need);

inline constexpr const char* kCloseQuestion = "A build is running. Stop it and close?";

}  // namespace recomp::app
