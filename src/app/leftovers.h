// SPDX-License-Identifier: MIT
// What a run that ended half-way (killed, crashed, cut off) left of ours,
// removed at the next start where no running program holds it.
#pragma once
#include <string>

namespace recomp::app {

// The downloads' temporary files and partial archives
// (downloads::removeLeftovers), the temporaries of the state file at
// statePath and, on Windows, the installer's copies left without their
// entry in Apps & features; each removal is noted in the diagnostic log. In a task: the
// temporary folder may be long to list.
void sweepLeftovers(const std::string& statePath);

}  // namespace recomp::app
