// SPDX-License-Identifier: MIT
// The command line: single-dash flags. A flag is "-name value" or
// "-name=value", a switch "-name" (or "-name=true", "-name=0", ...); two
// dashes mean the same as one; the first argument that is not a flag, or
// "--", ends the flags; -h and -help ask for the usage. -yes goes only with
// -remove, and -remove not with -build.
#pragma once
#include <string>
#include <vector>

namespace recomp::app {

struct Flags {
  std::string shots;
  bool build = false;
  bool remove = false;  // open on the removal's confirmation
  bool yes = false;     // with remove: remove at once, with no window
};

struct FlagResult {
  enum Outcome { kOk, kHelp, kBad } outcome = kOk;
  std::string message;  // what to print on standard error (error line and usage)
};

FlagResult parseFlags(const std::string& program, const std::vector<std::string>& args, Flags& flags);
std::string usage(const std::string& program);

}  // namespace recomp::app
