// SPDX-License-Identifier: MIT
// The program from its command line to its exit status.
#pragma once
#include <string>
#include <vector>

namespace recomp::app {

// Start-up in order: flags, the crash guard, the start line of the
// diagnostic log, the message about a crash of the last run (once), the
// record, the window until it closes (a build under -build starts in its
// first tick, the release check once its first frame is shown), then
// shut-down. Returns the exit status (0; 2 for a bad command line); a fatal
// stop ends the process with 1 instead. With -remove -yes, no window: the
// build's removal alone, 0 once nothing of it is left, else 1 with the
// reason on standard error.
int run(const std::vector<std::string>& args);

}  // namespace recomp::app
