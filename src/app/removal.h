// SPDX-License-Identifier: MIT
// Removing a build: what it takes away, measured first (the trees can hold
// gigabytes and tens of thousands of files), and the removal itself, for
// the window (in tasks) and for -remove -yes. Only what this installer made
// for this manifest goes: the build folder and each source folder as
// wholes (each the folder named by the manifest below the root, a real
// folder, the user's own by the check a build makes), this game's build
// logs, the shortcuts made that are still ours, this game's kept archives
// and, on Windows, the entry in Apps & features. Never the game folder or
// anything in it, never the root itself or anything else in it, and
// nothing at all when the root is missing from the state, a disk's root,
// the home folder, a system folder or a folder others can change.
// removal.cpp: the plan; removal_run.cpp: carrying it out;
// removal_posix.cpp, removal_windows.cpp: the system's folders.
#pragma once
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/lang.h"
#include "base/mutex.h"
#include "game/manifest.h"
#include "game/state.h"

namespace recomp::app {

enum class RemovalKind { kBuildFolder, kSources, kLogs, kShortcut, kArchives, kEntry };

struct RemovalItem {
  RemovalKind kind = RemovalKind::kBuildFolder;
  // The folder or file; for the entry, its name in Apps & features.
  std::string path;
  std::string rel;  // a tree's path below the root
  uint64_t bytes = 0;
  // Why it stays, a whole sentence in the user's language; empty when it goes.
  std::string kept;
  bool operator==(const RemovalItem&) const = default;
};

struct RemovalPlan {
  // Why nothing at all is removed, a whole sentence (in English for the
  // logs, in the user's language for the screen); empty when the root is
  // sound.
  base::Message refused = base::Message::verbatim("");
  std::vector<RemovalItem> items;  // in the order shown
  // "Your game folder ... stays." when the game folder lies inside a tree
  // that goes, in the user's language.
  std::string gameKept;
  // What goes.
  uint64_t bytes() const;
  bool any() const;
  bool operator==(const RemovalPlan&) const = default;
};

// What removing the build of m in st.root takes away, each tree measured
// without following a link. A stop request ends the measuring with what is
// known by then.
RemovalPlan planRemoval(const game::Manifest& m, const game::State& st, std::stop_token stop = {});

// A removal's progress, shared by its task and the UI thread.
class RemovalProgress {
 public:
  void reset(uint64_t total) EXCLUDES(mu_);
  void add(uint64_t bytes) EXCLUDES(mu_);
  // Removed so far, and the whole.
  std::pair<uint64_t, uint64_t> get() const EXCLUDES(mu_);

 private:
  mutable base::Mutex mu_;
  uint64_t done_ GUARDED_BY(mu_) = 0;
  uint64_t total_ GUARDED_BY(mu_) = 0;
};

struct RemovalResult {
  // The first failure, a whole sentence ("Could not remove <path>: <why>."),
  // said in both languages (Error::said); kCancelled when stopped. What went before it stays removed, and a new
  // removal goes on from there.
  Error error;
  // Whether anything was removed or tried: then the build is gone, or
  // partly gone (not when the plan refused, or a build held the folder).
  bool began = false;
  uint64_t freed = 0;
  // Of the state's shortcuts, those not removed that are still ours: the
  // state keeps them.
  std::vector<std::string> shortcutsLeft;
};

// Plans anew (the folders are looked at as they are now) and removes what
// goes, shortcuts first and the entry in Apps & features last, holding the
// root's build lock meanwhile (a build there stops the removal).
RemovalResult removeBuild(const game::Manifest& m, const game::State& st, RemovalProgress& progress,
                          std::stop_token stop = {});

// "Removed. 3.1 GB freed.", for the log and the user.
base::Message removedMessage(uint64_t freed);
// One line of what a plan takes away, as -remove -yes tells what is left:
// "Left: <path> (3.1 GB)", in the user's language.
std::string leftLine(const RemovalItem& item);

// The build's name in Apps & features: "Dravenhold (recomp)", in the
// user's language at the time of the build.
std::string installEntryName(const game::Manifest& m);

// After a successful build: the entry in Apps & features (Windows), with
// the copy of the installer its commands run and the build's size. Nothing
// elsewhere.
Error recordInstall(const game::Manifest& m, const game::State& st);

// -remove -yes: the removal without a window. 0 once nothing of the build
// is left; 1 with the reason (and what is left) on standard error.
int removeWithoutWindow(const game::Manifest& m, const std::string& statePath);

// Per system: the folders a root may never be, and those it may not lie
// inside either (inside is true).
struct SystemFolder {
  std::string path;
  bool inside = false;
};
std::vector<SystemFolder> systemFolders();

}  // namespace recomp::app
