// SPDX-License-Identifier: MIT
// The plan: what a removal takes away, and why anything stays.
#include "app/removal.h"

#include <optional>

#include "base/files.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "base/walk.h"
#include "desktop/desktop.h"
#include "desktop/uninstall.h"
#include "downloads/cache.h"
#include "downloads/download.h"
#include "game/launchers.h"

namespace recomp::app {

using namespace base;

namespace {

// Whether p, or a folder above it (by its path), is the folder id.
bool within(const std::string& p, const FileId& id) {
  for (std::string at = paths::clean(p);; at = paths::dir(at)) {
    FileId here;
    if (fileIdOf(at, here) && here == id) return true;
    if (paths::dir(at) == at) return false;
  }
}

// Why nothing below root may be removed; "" when it may.
std::string refusal(const std::string& root) {
  if (root.empty()) return "No build folder is known: nothing is removed.";
  if (!paths::isAbs(root)) return strf("%s is not a full path: nothing in it is removed.", root.c_str());
  const std::string p = paths::clean(root);
  FileId id, top;
  const bool there = fileIdOf(p, id);
  if (paths::dir(p) == p || (there && !kWindows && fileIdOf("/", top) && id == top))
    return strf("%s is the root of a disk: nothing in it is removed.", p.c_str());
  FileId home;
  const std::string h = homeDir();
  if (there && !h.empty() && fileIdOf(h, home) && id == home)
    return strf("%s is your home folder: nothing in it is removed.", p.c_str());
  for (const SystemFolder& s : systemFolders()) {
    FileId sys;
    if (!fileIdOf(s.path, sys)) continue;
    if ((there && id == sys) || (s.inside && within(p, sys)))
      return strf("%s is a system folder: nothing in it is removed.", p.c_str());
  }
  if (!there) return "";
  std::string foreign;
  if (Error e = findForeignFolder(p, foreign))
    return strf("Could not check who can change %s: %s. Nothing is removed.", p.c_str(), e.text().c_str());
  if (!foreign.empty())
    return strf("%s can be changed by other users of this computer: nothing in it is removed.", foreign.c_str());
  return "";
}

// Whether the name is one of this game's build logs.
bool isLog(const game::Manifest& m, const std::string& name) {
  return startsWith(name, m.name() + "-") && endsWith(name, ".log");
}

class Planner {
 public:
  Planner(const game::Manifest& m, const game::State& st, std::stop_token stop)
      : m_(m), st_(st), root_(paths::clean(st.root)), stop_(stop) {
    FileId g;
    if (!st.game.empty() && fileIdOf(st.game, g)) game_ = g;
  }

  RemovalPlan run() {
    plan_.refused = refusal(st_.root);
    if (!plan_.refused.empty()) return std::move(plan_);
    if (isDir(root_)) {
      const std::string name = m_.name();
      if (name != "." && name != "..") tree(RemovalKind::kBuildFolder, name);
      for (const game::Source& s : m_.sources) source(s.dir);
      logs();
    }
    shortcuts();
    archives();
    if (desktop::hasInstallEntry(desktop::installEntryKey(m_.name())))
      plan_.items.push_back({RemovalKind::kEntry, m_.title + " (recomp)", "", 0, ""});
    return std::move(plan_);
  }

 private:
  bool inGame(const std::string& p) const { return game_ && within(p, *game_); }

  void source(const std::string& dir) {
    const std::string rel = paths::clean(dir);
    const std::string full = paths::join({root_, dir});
    const std::string sep = kWindows ? "\\" : "/";
    const std::string name = m_.name();
    if (paths::isAbs(dir) || rel == "." || rel == ".." || startsWith(rel, ".." + sep)) {
      plan_.items.push_back({RemovalKind::kSources, full, "", 0,
                             strf("%s stays: it is not inside %s.", full.c_str(), root_.c_str())});
      return;
    }
    // One inside the build folder goes with it; one that holds it is no
    // folder of its own.
    if (rel == name || startsWith(rel, name + sep)) return;
    if (startsWith(name, rel + sep)) {
      plan_.items.push_back({RemovalKind::kSources, full, "", 0,
                             strf("%s stays: it holds the build folder.", full.c_str())});
      return;
    }
    tree(RemovalKind::kSources, rel);
  }

  // The folder rel below the root, as a whole, if it is the folder a
  // build made there.
  void tree(RemovalKind kind, const std::string& rel) {
    const std::string full = paths::join({root_, rel});
    RemovalItem item{kind, full, rel, 0, ""};
    EntryKind what = EntryKind::kOther;
    if (Error e = look(rel, what)) {
      if (e.is(Error::Kind::kNotFound)) return;  // not there: nothing to remove
      item.kept = strf("%s stays: it could not be looked at (%s).", full.c_str(), e.text().c_str());
    } else if (what == EntryKind::kLink) {
      item.kept = strf("%s stays: it is a link, not the folder this installer made.", full.c_str());
    } else if (what != EntryKind::kFolder) {
      item.kept = strf("%s stays: it is not a folder.", full.c_str());
    } else if (inGame(full)) {
      item.kept = strf("%s stays: it is inside your game folder.", full.c_str());
    } else {
      std::string foreign;
      Error e = findForeignFolder(full, foreign);
      if (e || !foreign.empty()) {
        item.kept = strf("%s stays: other users of this computer can change it.", full.c_str());
      } else {
        TreeOptions opt;
        opt.spare = game_;
        opt.stop = stop_;
        TreeSize size;
        if (Error m = measureTree(root_, rel, opt, size)) {
          if (m.is(Error::Kind::kCancelled)) return;
          item.kept = strf("%s stays: it could not be looked at (%s).", full.c_str(), m.text().c_str());
        }
        item.bytes = size.bytes;
        if (size.spared)
          plan_.gameKept = strf("Your game folder %s is inside the build folder: it stays.", st_.game.c_str());
      }
    }
    plan_.items.push_back(std::move(item));
  }

  // What rel is, reached from the root without following a link.
  Error look(const std::string& rel, EntryKind& what) const {
    Folder at;
    if (Error e = at.open(root_)) return e;
    std::vector<std::string> parts = splitString(rel, kWindows ? "\\" : "/");
    for (size_t i = 0; i + 1 < parts.size(); i++) {
      Folder next;
      if (Error e = next.openIn(at, parts[i])) {
        if (e.is(Error::Kind::kNotFound)) return e;
        what = EntryKind::kLink;  // a link, or no folder, on the way
        return {};
      }
      at = std::move(next);
    }
    FolderEntry e;
    if (Error err = at.look(parts.back(), e)) return err;
    what = e.kind;
    return {};
  }

  void logs() {
    const std::string folder = paths::join({root_, "logs"});
    Folder top, logs;
    std::vector<FolderEntry> entries;
    if (top.open(root_) || logs.openIn(top, "logs") || logs.list(entries) || inGame(folder)) return;
    uint64_t bytes = 0, n = 0;
    for (const FolderEntry& e : entries)
      if (e.kind == EntryKind::kFile && isLog(m_, e.name)) bytes += e.room, n++;
    if (n > 0) plan_.items.push_back({RemovalKind::kLogs, folder, "logs", bytes, ""});
  }

  void shortcuts() {
    const std::string repo = game::repoDir(m_, st_.root);
    for (const std::string& p : st_.shortcuts) {
      if (!pathExists(p)) continue;
      RemovalItem item{RemovalKind::kShortcut, p, "", 0, ""};
      bool onlyName = false;
      if (!desktop::isOurShortcut(p, repo) || !fileRoom(p, item.bytes, onlyName))
        item.kept = strf("%s stays: it no longer starts this build.", p.c_str());
      plan_.items.push_back(std::move(item));
    }
  }

  void archives() {
    const std::string cache = downloads::archiveCache(m_.repo);
    if (cache.empty()) return;
    uint64_t bytes = 0, n = 0;
    for (const DirEntry& e : listDir(cache)) {
      uint64_t room = 0;
      bool onlyName = false;
      if (e.dir || !(endsWith(e.name, ".zip") || endsWith(e.name, ".zip.sha256"))) continue;
      if (fileRoom(paths::join({cache, e.name}), room, onlyName)) bytes += room, n++;
    }
    if (n > 0) plan_.items.push_back({RemovalKind::kArchives, cache, "", bytes, ""});
  }

  const game::Manifest& m_;
  const game::State& st_;
  const std::string root_;
  std::stop_token stop_;
  std::optional<FileId> game_;
  RemovalPlan plan_;
};

}  // namespace

uint64_t RemovalPlan::bytes() const {
  uint64_t n = 0;
  for (const RemovalItem& i : items)
    if (i.kept.empty()) n += i.bytes;
  return n;
}

bool RemovalPlan::any() const {
  if (!refused.empty()) return false;
  for (const RemovalItem& i : items)
    if (i.kept.empty()) return true;
  return false;
}

RemovalPlan planRemoval(const game::Manifest& m, const game::State& st, std::stop_token stop) {
  return Planner(m, st, stop).run();
}

std::string removedMessage(uint64_t freed) {
  return strf("Removed. %s freed.", downloads::sizeText(freed).c_str());
}

std::string itemLine(const RemovalItem& item) {
  if (item.kind == RemovalKind::kEntry) return item.path;
  return strf("%s (%s)", item.path.c_str(), downloads::sizeText(item.bytes).c_str());
}

}  // namespace recomp::app
