// SPDX-License-Identifier: MIT
// The words of the room on the disk, as the start screen and its question
// say them, in the user's language, with sizes as a drive's properties show
// them (base::localDriveSize): what is free rounded down, what a build
// needs rounded up. The flow's questions themselves are Flow's
// (app/questions.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "base/lang.h"
#include "base/room.h"

namespace recomp::app {

// The start screen's line: "41.2 GB free"; with less than need (0: not
// said), "Only 1.2 GB free: the build needs about 3.0 GB".
std::string roomText(const base::Room& r, uint64_t need);
// Whether the room is less than need.
bool roomShort(const base::Room& r, uint64_t need);
// "The build needs about 3.0 GB and 1.2 GB is free on D:. Build anyway?"
std::string roomQuestion(const base::Room& r, uint64_t need);

inline constexpr const char* kCloseQuestion = base::textId("A build is running. Stop it and close?");

}  // namespace recomp::app
