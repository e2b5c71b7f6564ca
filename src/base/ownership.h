// SPDX-License-Identifier: MIT
// Whether a folder is the user's own: that no other user of the computer
// can change what is in it, nor swap it, or a folder on its way, for one of
// theirs. The system's administrators (root; SYSTEM, the Administrators and
// TrustedInstaller) can do anything anyway and count as no other user.
// ownership_posix.cpp: owners and mode bits; ownership_windows.cpp: owners
// and DACLs.
#pragma once
#include <string>

#include "base/error.h"
#include "base/lang.h"

namespace recomp::base {

// Finds the first folder on p's way that other users could change, "" when
// there is none. Looked at: p itself, which must belong to the user and be
// writable by nobody else (on Windows: no ACE, inheritable ones included,
// lets anyone else add, remove or rename entries, or change its owner or
// DACL); and every folder that p is reached through (those above it, and
// where a link on the way leads), in which nobody else may remove or rename
// what p is reached by: a sticky folder (mode 1777, like the temporary
// folder) is safe for what the user owns in it. When the end of p does not
// exist yet, the deepest folder that does takes p's place. An error when
// the way could not be looked at.
Error findForeignFolder(const std::string& p, std::string& foreign);
// The same for a file that is to be run: the folder that holds it, by
// findForeignFolder's rule, then the file itself, which must belong to the
// user and be writable by nobody else (a link: where it leads, checked the
// same way). foreign gets the first that fails, "" when none does. An
// error when the file is missing or not a plain file, or the way could not
// be looked at.
Error findForeignFile(const std::string& p, std::string& foreign);

// What the user is told of a folder (or file) that findForeignFolder or
// findForeignFile named: "<folder> can be changed by other users of this
// computer. Choose a folder of your own.", in English for a log and in the
// user's language for the screen (base/lang.h).
inline Message foreignFolderMessage(const std::string& folder) {
  return Message("{folder} can be changed by other users of this computer. Choose a folder of your own.",
                 {{"folder", folder}});
}
// And of one whose check failed: "Could not check who can change
// <folder>: <error>."
inline Message uncheckedFolderMessage(const std::string& folder, const Error& e) {
  std::string why = e.text();
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  return Message("Could not check who can change {folder}: {error}.", {{"folder", folder}, {"error", why}});
}
// The same as a screen shows them.
inline std::string foreignFolderText(const std::string& folder) { return foreignFolderMessage(folder).shown(); }
inline std::string uncheckedFolderText(const std::string& folder, const Error& e) {
  return uncheckedFolderMessage(folder, e).shown();
}

#ifdef _WIN32
// The Windows rule for one folder's security descriptor, in SDDL form:
// whether someone besides the user (user is a SID in string form, S-1-5-...)
// and the administrators could change it. itself: the folder looked at, not
// one on its way. For the tests, which cannot give a folder another owner.
bool othersCanChange(const std::string& sddl, const std::string& user, bool itself);
#endif

}  // namespace recomp::base
