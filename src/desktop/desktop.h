// Desktop integration: the folder dialog, starting launchers, opening
// folders, files and web pages in the system's handler, and shortcuts.
// desktop_posix.cpp and desktop_windows.cpp hold what differs per system.
#pragma once
#include <string>
#include <vector>

#include "core/error.h"
#include "term/term.h"

// Hands a folder, file or web address to the system's default handler and
// returns at once; nothing is reported.
void open(const std::string& path);
// A name as a lower-case, hyphen-separated piece of a file name.
std::string slug(const std::string& s);

// The folder a dialog printed: white space trimmed, then (when at least two
// bytes are left) trailing slashes and backslashes removed.
std::string trimPicked(const std::string& printed);
// A launcher's file name without its extension ("Dravenhold (recomp)").
std::string launcherName(const std::string& path);
// The six lines of a desktop entry that starts the launcher in its folder,
// with the Desktop Entry quoting and escapes applied.
std::string desktopEntry(const std::string& launcher);

inline constexpr const char* kNoDialog = "No folder dialog is available: install zenity.";

// Per system:
// The dialog that prints the chosen folder; false when the system has none.
bool dialogCommand(const std::string& title, Cmd& cmd);
// The command that starts a launcher in its own folder.
Cmd playCommand(const std::string& launcher);
// The command that opens a path or address in the default handler.
Cmd openCommand(const std::string& path);
// Makes a shortcut for every launcher; the message to show.
std::string makeShortcuts(const std::string& repoName, const std::vector<std::string>& launchers);
// Waits for a started child in the background and forgets its outcome.
void waitInBackground(std::unique_ptr<Child> child);
