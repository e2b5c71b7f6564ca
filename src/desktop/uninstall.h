// SPDX-License-Identifier: MIT
// The build's entry in Apps & features (Windows: the user's Uninstall key
// in the registry) and the copy of the installer that its commands run,
// which stays where it is when the downloaded installer is deleted.
// uninstall_windows.cpp; elsewhere there is no such list (uninstall_posix.cpp
// does nothing).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/platform.h"

namespace recomp::desktop {

// Whether this system lists what users installed (Windows).
inline constexpr bool kHasInstallEntries = base::kWindows;

struct InstallEntry {
  std::string displayName;     // "Dravenhold (recomp)"
  std::string displayIcon;     // the installer's copy, with its icon: "<copy>,0"
  std::string displayVersion;  // the installer's version
  std::string publisher;       // the recomp repository's owner
  std::string installLocation;  // the build folder
  uint32_t estimatedSizeKB = 0;
  std::string uninstallString, quietUninstallString;
};

// The key of the game whose manifest is named name, under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall: "tarnwick-<name>".
inline std::string installEntryKey(const std::string& name) { return "tarnwick-" + name; }
// Writes (or rewrites) the entry: every value above, with NoModify and
// NoRepair 1.
Error writeInstallEntry(const std::string& key, const InstallEntry& e);
bool hasInstallEntry(const std::string& key);
// Removes the entry; one that is not there is no error.
Error removeInstallEntry(const std::string& key);

// Where the copy of the installer for the game named name lives:
// %LOCALAPPDATA%\tarnwick\uninstall\<name>-installer.exe, in the user's own
// profile, which no other user can write; "" without that folder.
std::string uninstallerPath(const std::string& name);
// Copies the running program there (a new file moved over the old one),
// after checking that the folder is the user's alone: a copy that others
// could replace would run as the user from Apps & features. Nothing to do
// when the copy is the running program.
Error keepUninstaller(const std::string& name, std::string& copy);
// Removes the copy, unless it is the running program (Windows cannot
// remove a program while it runs): then the next start of an installer of
// ours does (sweepUninstallers).
Error removeUninstaller(const std::string& name);
// Start-up: removes the copies whose entry is gone and that are not
// running; returns their paths.
std::vector<std::string> sweepUninstallers();

}  // namespace recomp::desktop
