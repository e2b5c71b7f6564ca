// SPDX-License-Identifier: MIT
// Carrying a plan out: the removal itself, the entry in Apps & features a
// build leaves, and the removal without a window.
#include <cstdio>
#include <optional>

#include "app/removal.h"
#include "base/files.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/walk.h"
#include "desktop/uninstall.h"
#include "downloads/cache.h"
#include "game/buildinfo.h"
#include "game/launchers.h"
#include "pipeline/build.h"

namespace recomp::app {

using namespace base;

namespace {

// An error's text inside a sentence of ours, which brings its own full stop.
std::string withoutFullStop(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

// The order things go in: the shortcuts first (none is left pointing at
// nothing), the entry in Apps & features last (a removal that stops can be
// finished from there).
constexpr RemovalKind kOrder[] = {RemovalKind::kShortcut, RemovalKind::kBuildFolder, RemovalKind::kSources,
                                  RemovalKind::kLogs,     RemovalKind::kArchives,    RemovalKind::kEntry};

uint64_t archiveRoom(const std::string& cache) {
  uint64_t bytes = 0;
  for (const DirEntry& e : listDir(cache)) {
    uint64_t room = 0;
    bool onlyName = false;
    if (!e.dir && fileRoom(paths::join({cache, e.name}), room, onlyName)) bytes += room;
  }
  return bytes;
}

class Removal {
 public:
  Removal(const game::Manifest& m, const game::State& st, RemovalProgress& progress, std::stop_token stop)
      : m_(m), st_(st), root_(paths::clean(st.root)), progress_(progress), stop_(stop) {
    r_.shortcutsLeft = st.shortcuts;
    FileId g;
    if (!st.game.empty() && fileIdOf(st.game, g)) game_ = g;
  }

  RemovalResult run() {
    const RemovalPlan plan = planRemoval(m_, st_, stop_);
    if (!plan.refused.empty()) {
      r_.error = Error::said(plan.refused);
      return std::move(r_);
    }
    // Shortcuts not there, or not ours any more, are forgotten.
    std::vector<std::string> left;
    for (const RemovalItem& i : plan.items)
      if (i.kind == RemovalKind::kShortcut && i.kept.empty()) left.push_back(i.path);
    r_.shortcutsLeft = left;
    FileLock lock;
    const std::string lockPath = paths::join({root_, pipeline::kLockName});
    if (isDir(root_)) {
      if (Error e = lock.acquire(lockPath)) {
        r_.error = e.is(Error::Kind::kBusy)
                       ? Error::said(Message("Another build is running in {folder}.", {{"folder", root_}}))
                       : Error::said(Message("Could not remove the build: {error}.", {{"error", withoutFullStop(e.text())}}));
        return std::move(r_);
      }
    }
    progress_.reset(plan.bytes());
    r_.began = true;
    for (RemovalKind kind : kOrder) {
      for (const RemovalItem& item : plan.items) {
        if (item.kind != kind || !item.kept.empty()) continue;
        if (Error e = remove(item)) {
          if (e.is(Error::Kind::kCancelled)) {
            r_.error = e;
            return std::move(r_);
          }
          // TRANSLATORS: {what} is what could not be removed and why, the reason as the system gives it:
          // "/home/me/recomp/x: Permission denied".
          r_.error = Error::said(Message("Could not remove {what}.", {{"what", withoutFullStop(e.text())}},
                                         {{"what", withoutFullStop(e.shown())}}));
          return std::move(r_);
        }
      }
    }
    if (lock.held()) {
      lock.release();
      // Ours, made by a build or by this removal; a build that takes the
      // folder from here on makes it anew.
      if (Error e = removeFile(lockPath); e && !e.is(Error::Kind::kNotFound)) noteIgnored("removing the build lock", e);
    }
    return std::move(r_);
  }

 private:
  void freed(uint64_t bytes) {
    r_.freed += bytes;
    progress_.add(bytes);
  }

  Error remove(const RemovalItem& item) {
    switch (item.kind) {
      case RemovalKind::kShortcut: {
        if (Error e = removeFile(item.path); e && !e.is(Error::Kind::kNotFound)) return e;
        freed(item.bytes);
        std::erase(r_.shortcutsLeft, item.path);
        return {};
      }
      case RemovalKind::kBuildFolder:
      case RemovalKind::kSources: {
        TreeOptions opt;
        opt.spare = game_;
        opt.stop = stop_;
        opt.removed = [this](uint64_t room) { freed(room); };
        TreeSize size;
        return removeTree(root_, item.rel, opt, size);
      }
      case RemovalKind::kLogs: {
        Folder top, logs;
        std::vector<FolderEntry> entries;
        if (Error e = top.open(root_)) return e;
        if (Error e = logs.openIn(top, "logs")) return e.is(Error::Kind::kNotFound) ? Error() : e;
        if (Error e = logs.list(entries)) return e;
        for (const FolderEntry& e : entries) {
          if (e.kind != EntryKind::kFile || !startsWith(e.name, m_.name() + "-") || !endsWith(e.name, ".log")) continue;
          if (Error err = logs.remove(e.name, false)) return err;
          freed(e.room);
        }
        logs.close();
        (void)top.remove("logs", true);  // only when nothing else is in it
        return {};
      }
      case RemovalKind::kArchives: {
        const uint64_t before = archiveRoom(item.path);
        downloads::keepOnly(item.path, {});  // those a build holds stay
        freed(before - std::min(before, archiveRoom(item.path)));
        Folder above;
        if (!above.open(paths::dir(item.path))) (void)above.remove(paths::base(item.path), true);
        return {};
      }
      case RemovalKind::kEntry: {
        if (Error e = desktop::removeInstallEntry(desktop::installEntryKey(m_.name()))) return e;
        noteIgnored("removing the installer's copy", desktop::removeUninstaller(m_.name()));
        return {};
      }
    }
    return {};
  }

  const game::Manifest& m_;
  const game::State& st_;
  const std::string root_;
  RemovalProgress& progress_;
  std::stop_token stop_;
  std::optional<FileId> game_;
  RemovalResult r_;
};

}  // namespace

void RemovalProgress::reset(uint64_t total) {
  MutexLock l(mu_);
  done_ = 0;
  total_ = total;
}

void RemovalProgress::add(uint64_t bytes) {
  MutexLock l(mu_);
  done_ += bytes;
}

std::pair<uint64_t, uint64_t> RemovalProgress::get() const {
  MutexLock l(mu_);
  return {done_, total_};
}

RemovalResult removeBuild(const game::Manifest& m, const game::State& st, RemovalProgress& progress,
                          std::stop_token stop) {
  return Removal(m, st, progress, stop).run();
}

// TRANSLATORS: the build's name in Windows' list of programs (Apps & features); {title} is the game's.
std::string installEntryName(const game::Manifest& m) { return tr("{title} (recomp)", {{"title", m.localTitle()}}); }

Error recordInstall(const game::Manifest& m, const game::State& st) {
  if (!desktop::kHasInstallEntries) return {};
  std::string copy;
  if (Error e = desktop::keepUninstaller(m.name(), copy)) return e;
  uint64_t bytes = 0;
  for (const RemovalItem& i : planRemoval(m, st).items)
    if (i.kept.empty() && (i.kind == RemovalKind::kBuildFolder || i.kind == RemovalKind::kSources)) bytes += i.bytes;
  desktop::InstallEntry e;
  e.displayName = installEntryName(m);
  e.displayIcon = copy + ",0";
  e.displayVersion = startsWith(game::kVersion, "v") ? game::kVersion.substr(1) : game::kVersion;
  e.publisher = m.repo.substr(0, m.repo.find('/'));
  e.installLocation = game::repoDir(m, st.root);
  e.estimatedSizeKB = uint32_t(std::min<uint64_t>((bytes + 1023) / 1024, 0xffffffffu));
  e.uninstallString = "\"" + copy + "\" -remove";
  e.quietUninstallString = "\"" + copy + "\" -remove -yes";
  return desktop::writeInstallEntry(desktop::installEntryKey(m.name()), e);
}

int removeWithoutWindow(const game::Manifest& m, const std::string& statePath) {
  game::State st = game::loadState(statePath);
  RemovalProgress progress;
  RemovalResult r = removeBuild(m, st, progress);
  // A removal that began leaves no build behind.
  if (r.began) {
    st.built.clear();
    st.shortcuts = r.shortcutsLeft;
    noteIgnored("saving the state file", game::saveState(statePath, st));
  }
  if (!r.error) {
    const Message removed = removedMessage(r.freed);
    std::printf("%s\n", removed.shown().c_str());
    note(removed.english());
    return 0;
  }
  std::string said = r.error.shown();
  const RemovalPlan left = planRemoval(m, st);
  for (const RemovalItem& i : left.items)
    if (i.kept.empty()) said += "\n" + leftLine(i);
  std::fprintf(stderr, "%s\n", said.c_str());
  note("the removal stopped: " + r.error.text());
  return 1;
}

}  // namespace recomp::app
