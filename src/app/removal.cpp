// SPDX-License-Identifier: MIT
// The plan: what a removal takes away, and why anything stays.
#include "app/removal.h"

#include <optional>

#include "base/files.h"
#include "base/lang.h"
#include "base/numbers.h"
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

// An error's text inside a sentence of ours, which brings its own full stop.
std::string withoutFullStop(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

// Why a tree stays that could not be looked at; the system's reason as it comes.
std::string cannotLook(const std::string& path, const Error& e) {
  // TRANSLATORS: {error} is the system's reason, in English.
  return tr("{path} stays: it could not be looked at ({error}).", {{"path", path}, {"error", withoutFullStop(e.text())}});
}

// Why nothing below root may be removed; empty when it may.
Message refusal(const std::string& root) {
  if (root.empty()) return Message("No build folder is known: nothing is removed.");
  if (!paths::isAbs(root)) return Message("{folder} is not a full path: nothing in it is removed.", {{"folder", root}});
  const std::string p = paths::clean(root);
  FileId id, top;
  const bool there = fileIdOf(p, id);
  if (paths::dir(p) == p || (there && !kWindows && fileIdOf("/", top) && id == top))
    return Message("{folder} is the root of a disk: nothing in it is removed.", {{"folder", p}});
  FileId home;
  const std::string h = homeDir();
  if (there && !h.empty() && fileIdOf(h, home) && id == home)
    return Message("{folder} is your home folder: nothing in it is removed.", {{"folder", p}});
  for (const SystemFolder& s : systemFolders()) {
    FileId sys;
    if (!fileIdOf(s.path, sys)) continue;
    if ((there && id == sys) || (s.inside && within(p, sys)))
      return Message("{folder} is a system folder: nothing in it is removed.", {{"folder", p}});
  }
  if (!there) return Message::verbatim("");
  std::string foreign;
  if (Error e = findForeignFolder(p, foreign))
    return Message("Could not check who can change {folder}: {error}. Nothing is removed.",
                   {{"folder", p}, {"error", withoutFullStop(e.text())}});
  if (!foreign.empty())
    return Message("{folder} can be changed by other users of this computer: nothing in it is removed.",
                   {{"folder", foreign}});
  return Message::verbatim("");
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
      plan_.items.push_back({RemovalKind::kEntry, installEntryName(m_), "", 0, ""});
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
                             tr("{path} stays: it is not inside {folder}.", {{"path", full}, {"folder", root_}})});
      return;
    }
    // One inside the build folder goes with it; one that holds it is no
    // folder of its own.
    if (rel == name || startsWith(rel, name + sep)) return;
    if (startsWith(name, rel + sep)) {
      plan_.items.push_back({RemovalKind::kSources, full, "", 0,
                             tr("{path} stays: it holds the build folder.", {{"path", full}})});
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
      item.kept = cannotLook(full, e);
    } else if (what == EntryKind::kLink) {
      item.kept = tr("{path} stays: it is a link, not the folder this installer made.", {{"path", full}});
    } else if (what != EntryKind::kFolder) {
      item.kept = tr("{path} stays: it is not a folder.", {{"path", full}});
    } else if (inGame(full)) {
      item.kept = tr("{path} stays: it is inside your game folder.", {{"path", full}});
    } else {
      std::string foreign;
      Error e = findForeignFolder(full, foreign);
      if (e || !foreign.empty()) {
        item.kept = tr("{path} stays: other users of this computer can change it.", {{"path", full}});
      } else {
        TreeOptions opt;
        opt.spare = game_;
        opt.stop = stop_;
        TreeSize size;
        if (Error m = measureTree(root_, rel, opt, size)) {
          if (m.is(Error::Kind::kCancelled)) return;
          item.kept = cannotLook(full, m);
        }
        item.bytes = size.bytes;
        if (size.spared)
          plan_.gameKept = tr("Your game folder {folder} is inside the build folder: it stays.", {{"folder", st_.game}});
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
        item.kept = tr("{path} stays: it no longer starts this build.", {{"path", p}});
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

Message removedMessage(uint64_t freed) {
  return Message("Removed. {size} freed.", {{"size", downloads::sizeText(freed)}}, {{"size", localSize(freed)}});
}

std::string leftLine(const RemovalItem& item) {
  // TRANSLATORS: what -remove -yes says is left of a build it could not remove: the entry in Apps & features.
  if (item.kind == RemovalKind::kEntry) return tr("Left: {path}", {{"path", item.path}});
  // TRANSLATORS: what -remove -yes says is left: a folder or a file and its size.
  return tr("Left: {path} ({size})", {{"path", item.path}, {"size", localSize(item.bytes)}});
}

}  // namespace recomp::app
