// SPDX-License-Identifier: MIT
// Finding the game's install folder without asking: registry values, then
// the Steam libraries. Unreadable values, files and folders count as absent.
#pragma once
#include <string>
#include <vector>

#include "game/manifest.h"

namespace recomp::game {

struct Found {
  std::string dir;    // the install folder; empty when nothing was found
  std::string found;  // how it was found, in words for the start screen
};
// Registry values first, then the Steam libraries.
Found findGame(const Manifest& m);
// The game folder at start-up, first match wins: the one remembered in the
// state, a copy inside the build folder, then findGame. Empty when none
// passes the file test, so a remembered folder that no longer does is dropped.
Found locateGame(const Manifest& m, const std::string& remembered, const std::string& buildDir);

// The Steam libraries on this computer: each Steam folder, then the
// libraries its libraryfolders.vdf lists.
std::vector<std::string> steamLibraries();
// Steam folders to look at: from the registry on Windows, the usual places
// under the home folder elsewhere (each real folder once).
std::vector<std::string> steamFolders();
// Library paths listed in the text of a libraryfolders.vdf file.
std::vector<std::string> vdfLibraries(const std::string& vdf);

}  // namespace recomp::game
