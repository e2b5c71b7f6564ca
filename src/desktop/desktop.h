// SPDX-License-Identifier: MIT
// Desktop integration: the folder dialog, starting launchers, opening
// folders, files and web pages in the system's handler, and shortcuts.
// desktop_posix.cpp and desktop_windows.cpp hold what differs per system.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/lang.h"
#include "base/tasks.h"
#include "term/term.h"

namespace recomp::desktop {

inline constexpr const char* kNoDialog = base::textId("No folder dialog is available: install zenity.");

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
// and returns once the handler is started; a failure goes to the
// diagnostic log only. A release's page reaches it only when
// downloads::isReleasePage accepts it.
void openWithSystem(const std::string& path);
// Where makeShortcuts puts the shortcuts: on Windows the desktop; elsewhere
// the applications menu, and the desktop when the user has a desktop folder
// of its own. Where the desktop folder is the home folder (xdg-user-dir's
// answer when none is set up), only the menu: the home folder is not
// filled with shortcuts.
enum class ShortcutPlaces { kDesktop, kMenuAndDesktop, kMenuOnlyDesktopIsHome };
struct Shortcuts {
  Error error;  // the first failure; no shortcut is made after it
  ShortcutPlaces places = ShortcutPlaces::kDesktop;
};
// Makes a shortcut for every launcher (files, and on Windows a PowerShell
// child that is waited for: slow enough for a task).
Shortcuts makeShortcuts(const std::string& repoName, const std::vector<std::string>& launchers);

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

// Per system:
// The dialog that prints the chosen folder; false when the system has none.
bool dialogCommand(const std::string& title, term::Cmd& cmd);
// The command that starts a launcher in its own folder.
term::Cmd playCommand(const std::string& launcher);

}  // namespace recomp::desktop
