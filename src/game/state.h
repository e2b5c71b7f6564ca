// SPDX-License-Identifier: MIT
// What survives between runs, one state file per game: where to build, the
// game folder, the commit last built and the shortcuts made. Read once at
// start-up, written whole when a build starts, after one succeeds, when
// shortcuts are made and after a removal.
#pragma once
#include <string>
#include <vector>

#include "base/error.h"
#include "game/manifest.h"

namespace recomp::game {

struct State {
  std::string root;   // where the build folder is made
  std::string game;   // the game folder; empty while unknown
  std::string built;  // the commit of the last successful build
  // The shortcut files made for the launchers, by path: what a removal
  // takes away (those still ours).
  std::vector<std::string> shortcuts = {};
};

// The state file: the configuration folder (else the home folder, else ".")
// joined with the program's folder and "<manifest name>.json".
std::string statePath(const Manifest& m);
// The home folder (or ".") joined with "recomp".
std::string defaultRoot();
// The defaults with what the state file at path says over them. A missing,
// unreadable or broken file leaves the defaults; an empty or relative root
// means the default root.
State loadState(const std::string& path);
// Makes the file's folder and replaces the file whole (0644).
Error saveState(const std::string& path, const State& s);

// The state file's bytes: two-space indent, keys root, game, built, then
// shortcuts (a list of strings) only when there are some, so that a state
// without shortcuts has the bytes it has always had; no final line break.
std::string encodeState(const State& s);
// Keys present with string values (for shortcuts, a list; its strings)
// replace the fields; anything else is ignored, a value longer than 32 767
// characters (Windows' own limit for a path) too.
void decodeState(const std::string& bytes, State& s);

}  // namespace recomp::game
