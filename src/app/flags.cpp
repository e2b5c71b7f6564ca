// SPDX-License-Identifier: MIT
#include "app/flags.h"

namespace recomp::app {

std::string usage(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -build\n"
         "    \tstart building at once (the game found or chosen before)\n"
         "  -remove\n"
         "    \topen on removing the build: its folders, logs, shortcuts and kept archives\n"
         "  -shots string\n"
         "    \trender each screen into this folder as a PNG, then quit\n"
         "  -yes\n"
         "    \twith -remove: remove at once, with no window (exit status 0 once removed, 1 otherwise)\n";
}

static bool parseBool(const std::string& v, bool& out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return out = true, true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return out = false, true;
  return false;
}

FlagResult parseFlags(const std::string& program, const std::vector<std::string>& args, Flags& flags) {
  auto bad = [&](const std::string& why) { return FlagResult{FlagResult::kBad, why + "\n" + usage(program)}; };
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // the first non-flag argument ends the flags
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--"
    std::string name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return bad("bad flag syntax: " + a);
    bool hasValue = false;
    std::string value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "build" || name == "remove" || name == "yes") {
      bool b = true;
      if (hasValue && !parseBool(value, b))
        return bad("invalid boolean value \"" + value + "\" for -" + name + ": parse error");
      (name == "build" ? flags.build : name == "remove" ? flags.remove : flags.yes) = b;
    } else if (name == "shots") {
      if (!hasValue) {
        if (i + 1 >= args.size()) return bad("flag needs an argument: -shots");
        value = args[++i];
      }
      flags.shots = value;
    } else if (name == "h" || name == "help") {
      return {FlagResult::kHelp, usage(program)};
    } else {
      return bad("flag provided but not defined: -" + name);
    }
  }
  if (flags.yes && !flags.remove) return bad("-yes goes only with -remove");
  if (flags.remove && flags.build) return bad("-remove and -build do not go together");
  return {};
}

}  // namespace recomp::app
