// SPDX-License-Identifier: MIT
// Desktop integration: the folder dialog, starting launchers, opening
// folders, files and web pages in the system's handler, and shortcuts.
// desktop_posix.cpp and desktop_windows.cpp hold what differs per system.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/lang.h"
#include "base/tasks.h"
#include "term/term.h"

namespace recomp::desktop {

inline constexpr const char* kNoDialog = base::textId("No folder dialog is available: install zenity.");
// What a shortcut says of what it starts (a desktop entry's Comment, a
// Windows shortcut's Description), in the user's language.
inline constexpr const char* kShortcutComment = base::textId("Recompiled for your computer, from your own copy of the game");

// Shows the system's folder dialog in a task of tasks; the window goes on
// while it is open. onPicked runs on that task with the chosen folder (never
// empty); nothing happens when the dialog is closed without a choice. A
// stop request closes the dialog. The error, when the system has no dialog,
// reads kNoDialog.
Error pickFolder(base::TaskSet& tasks, const std::string& title, std::function<void(const std::string&)> onPicked);
// Starts a launcher in its own folder; it outlives us.
Error play(const std::string& launcher);
// Hands a folder, file or web address to the system's default handler as
// one item (Windows: ShellExecuteExW; elsewhere the opener's one argument)
// and returns once the handler (Windows) or the opener is started, with the
// error when it could not be (no opener, no handler for the item). The
// opener may still fail once started (xdg-open finds no program for a
// folder): then watch is set, and its wait, in a task, gives that failure.
// A release's page reaches it only when downloads::isReleasePage accepts it.
Error openWithSystem(const std::string& path, std::unique_ptr<term::Watched>& watch);
// Where makeShortcuts puts the shortcuts: on Windows the desktop; elsewhere
// the applications menu, and the desktop when the user has a desktop folder
// of its own. Where the desktop folder is the home folder (xdg-user-dir's
// answer when none is set up), only the menu: the home folder is not
// filled with shortcuts.
// Without a desktop folder: on Windows the Start menu, elsewhere the menu
// alone.
enum class ShortcutPlaces { kDesktop, kMenuAndDesktop, kMenuOnlyDesktopIsHome, kMenuOnly, kStartMenu };
struct Shortcuts {
  Error error;  // the first failure; no shortcut is made after it
  ShortcutPlaces places = ShortcutPlaces::kDesktop;
  std::vector<std::string> made = {};  // the files written, by path (also before a failure)
};
// Makes a shortcut for every launcher (files, and on Windows a PowerShell
// child that is waited for: slow enough for a task).
Shortcuts makeShortcuts(const std::string& repoName, const std::vector<std::string>& launchers);
#ifdef _WIN32
// makeShortcuts with the PowerShell to run given: makeShortcuts gives the
// system's (its full path in the system folder), tests a stand-in.
Shortcuts makeShortcutsWith(const std::string& powerShell, const std::vector<std::string>& launchers);
#endif
// pickFolder with the dialog's command given: pickFolder gives
// dialogCommand's, tests a stand-in.
Error pickFolderWith(base::TaskSet& tasks, term::Cmd dialog, std::function<void(const std::string&)> onPicked);

// Whether the shortcut file at p is still one that makeShortcuts made for
// a launcher in folder: a desktop entry whose Exec runs such a launcher
// (elsewhere), a .lnk whose target is such a launcher, or the system's
// cmd.exe started on one as makeShortcuts starts it (Windows). A file the
// user has changed to run something else is not.
bool isOurShortcut(const std::string& p, const std::string& folder);
// The launcher the Exec line of a desktop entry runs, when it is written as
// desktopEntry writes it; "" otherwise.
std::string entryLauncher(const std::string& entry);

// A name as a lower-case, hyphen-separated piece of a file name.
std::string slug(const std::string& s);
// The folder a dialog printed: white space trimmed, then (when at least two
// bytes are left) trailing slashes and backslashes removed.
std::string trimPicked(const std::string& printed);
// A launcher's file name without its extension ("Dravenhold (recomp)").
std::string launcherName(const std::string& path);
// The seven lines of a desktop entry that starts the launcher in its folder
// (named after it, with kShortcutComment), with the Desktop Entry quoting
// and escapes applied.
std::string desktopEntry(const std::string& launcher);

// Per system:
// The dialog that prints the chosen folder; false when the system has none.
// On Windows the system's PowerShell, by its full path.
bool dialogCommand(const std::string& title, term::Cmd& cmd);
// The command that starts a launcher in its own folder.
term::Cmd playCommand(const std::string& launcher);

}  // namespace recomp::desktop
