// SPDX-License-Identifier: MIT
// The walk itself, the same on every system: walk_posix.cpp and
// walk_windows.cpp give it its folders.
#include "base/walk.h"

#include "base/paths.h"
#include "base/text.h"

namespace recomp::base {

namespace {

// Folders held open at once: a deeper walk closes those further up and
// opens them again, from the deepest one still open, on its way back.
constexpr size_t kOpenFolders = 48;

struct Frame {
  std::string name;  // in the folder above
  FileId id;         // what it was when entered: a folder opened again must be it
  Folder dir;
  std::vector<FolderEntry> entries;
  bool listed = false;
  size_t next = 0;
  bool keep = false;  // the spared folder lies inside
};

// TRANSLATORS: why a file or folder was not removed; {path} is where it is.
Error changed(const std::string& p) { return Error::said(Message("{path}: it changed during the removal", {{"path", p}})); }

class Walk {
 public:
  Walk(const TreeOptions& opt, bool remove, TreeSize& out) : opt_(opt), remove_(remove), out_(out) {}

  Error run(const std::string& root, const std::string& rel) {
    out_ = TreeSize();
    std::vector<std::string> parts;
    for (const std::string& p : splitString(paths::clean(rel), kWindows ? "\\" : "/"))
      if (!p.empty()) parts.push_back(p);
    if (parts.empty() || parts.front() == ".." || parts.front() == "." || paths::isAbs(rel))
      return Error::of(paths::join({root, rel}) + ": not a folder inside " + root);
    if (Error e = base_.open(root)) return e.is(Error::Kind::kNotFound) ? Error() : e;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
      Folder next;
      if (Error e = next.openIn(base_, parts[i])) return e.is(Error::Kind::kNotFound) ? Error() : e;
      base_ = std::move(next);
    }
    FolderEntry top;
    if (Error e = base_.look(parts.back(), top)) return e.is(Error::Kind::kNotFound) ? Error() : e;
    const std::string full = paths::join({base_.path(), parts.back()});
    if (top.kind == EntryKind::kLink) return Error::of(full + ": a link, not a folder");
    if (top.kind != EntryKind::kFolder) return Error::of(full + ": not a folder");
    bool spared = false;
    if (Error e = enter(base_, parts.back(), top.id, spared)) return e;
    return spared ? Error() : loop();
  }

 private:
  // Enters the folder name of parent, unless it is the spared folder.
  // listed is its identity as the listing gave it (an index of 0: none).
  Error enter(const Folder& parent, const std::string& name, const FileId& listed, bool& spared) {
    spared = false;
    Frame f;
    f.name = name;
    if (Error e = f.dir.openIn(parent, name)) return e;
    if (Error e = f.dir.id(f.id)) return e;
    // A folder swapped for another since it was listed is not entered.
    if (listed.index != 0 && !(listed == f.id)) return changed(f.dir.path());
    if (opt_.spare && (f.id == *opt_.spare || listed == *opt_.spare)) {
      spared = out_.spared = true;
      return {};
    }
    frames_.push_back(std::move(f));
    if (frames_.size() > kOpenFolders) frames_[frames_.size() - kOpenFolders - 1].dir.close();
    return {};
  }

  // The folder of frame i, opened again if the walk closed it: from the
  // deepest open one above it, each checked to be the folder entered.
  Error reach(size_t i, const Folder*& out) {
    size_t j = i + 1;
    while (j > 0 && !frames_[j - 1].dir.isOpen()) j--;
    for (; j <= i; j++) {
      const Folder& up = j == 0 ? base_ : frames_[j - 1].dir;
      if (Error e = frames_[j].dir.openIn(up, frames_[j].name)) return e;
      FileId now;
      if (Error e = frames_[j].dir.id(now)) return e;
      if (!(now == frames_[j].id)) return changed(frames_[j].dir.path());
    }
    out = &frames_[i].dir;
    return {};
  }

  Error loop() {
    while (!frames_.empty()) {
      if (opt_.stop.stop_requested()) return Error::cancelled("the removal was stopped");
      const size_t i = frames_.size() - 1;
      const Folder* dir = nullptr;
      if (Error e = reach(i, dir)) return e;
      Frame& f = frames_[i];
      if (!f.listed) {
        if (Error e = dir->list(f.entries)) return e;
        f.listed = true;
      }
      if (f.next < f.entries.size()) {
        const FolderEntry en = f.entries[f.next++];
        if (en.kind == EntryKind::kFolder) {
          bool spared = false;
          if (Error e = enter(*dir, en.name, en.id, spared)) return e;
          if (spared) frames_[i].keep = true;
          continue;
        }
        if (remove_) {
          if (Error e = dir->remove(en.name, false)) return e;
          if (opt_.removed) opt_.removed(en.room);
        }
        out_.bytes += en.room;
        out_.files++;
        continue;
      }
      // Every entry is done: the folder goes, unless the spared one is in it.
      const bool keep = f.keep;
      const std::string name = f.name;
      frames_.pop_back();
      const Folder* up = &base_;
      if (!frames_.empty()) {
        if (keep) frames_.back().keep = true;
        if (Error e = reach(frames_.size() - 1, up)) return e;
      }
      if (!keep && remove_)
        if (Error e = up->remove(name, true)) return e;
    }
    return {};
  }

  const TreeOptions& opt_;
  const bool remove_;
  TreeSize& out_;
  Folder base_;  // the folder that holds the tree
  std::vector<Frame> frames_;
};

}  // namespace

Error measureTree(const std::string& root, const std::string& rel, const TreeOptions& opt, TreeSize& out) {
  return Walk(opt, false, out).run(root, rel);
}

Error removeTree(const std::string& root, const std::string& rel, const TreeOptions& opt, TreeSize& out) {
  return Walk(opt, true, out).run(root, rel);
}

}  // namespace recomp::base
