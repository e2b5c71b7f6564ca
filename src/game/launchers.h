// SPDX-License-Identifier: MIT
// The build folder and the launchers a finished build leaves in it.
#pragma once
#include <string>
#include <vector>

#include "game/manifest.h"

namespace recomp::game {

// root joined with the manifest's name.
std::string repoDir(const Manifest& m, const std::string& root);
// The files in the build folder that match the manifest's play pattern and
// have a launcher extension of this system (.cmd, .lnk, .bat on Windows;
// .sh, .command elsewhere; case ignored), sorted by their full paths.
std::vector<std::string> findLaunchers(const Manifest& m, const std::string& root);
// Whether each launcher is a file with bytes in it: a power cut soon after
// a build can leave its files' names with nothing in them.
bool launchersHaveBytes(const std::vector<std::string>& launchers);

// The launchers a player is offered and may run: findLaunchers' files,
// listed only once root and the build folder are found to be the user's
// own (base::findForeignFolder), and offered only when each of them is too
// (base::findForeignFile): the checks a build makes before it runs the
// setup, since a launcher runs as the user just as the setup does. None,
// and nothing refused, when there is no build folder.
struct Launchers {
  std::vector<std::string> files;
  // Why none are offered, "" when nothing was refused: what others could
  // change (base::foreignFolderText), or "Could not check who can change
  // <folder>: <error>."
  std::string refused;
};
Launchers trustedLaunchers(const Manifest& m, const std::string& root);

}  // namespace recomp::game
