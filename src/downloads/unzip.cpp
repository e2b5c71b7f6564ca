// SPDX-License-Identifier: MIT
// unzip: every entry's place and the room checked, the folders made, then
// the files written by several workers.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "downloads/tree.h"
#include "downloads/zip.h"

namespace recomp::downloads {

using namespace base;

unsigned defaultWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

namespace {

constexpr char kNativeSep = kWindows ? '\\' : '/';

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Names in an order that puts those the system takes for one together
// (NameEq).
int compareNames(std::string_view a, std::string_view b) {
  if (!kWindows) return a.compare(b);
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    const char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y) return uint8_t(x) < uint8_t(y) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// What the workers share: the files to write, in the archive's order, and
// the error of the first file (in that order) that failed. A failure lets
// the files before it be finished, so they are all in place as they would
// be one after another, and halts the rest; a cancel halts them all.
class Work {
 public:
  Work(const std::vector<uint32_t>& files, std::stop_token stop) : files_(files), stop_(std::move(stop)) {}

  // The next file (its index among the entries); false once none is left,
  // one has failed, or the work is cancelled.
  bool next(uint32_t& i) EXCLUDES(mu_) {
    if (stop_.stop_requested() || failed_.load() != kNone) return false;
    MutexLock l(mu_);
    if (next_ >= files_.size()) return false;
    i = files_[next_++];
    return true;
  }
  // The file at entry i failed with e.
  void fail(uint32_t i, Error e) EXCLUDES(mu_) {
    MutexLock l(mu_);
    if (i >= failed_.load()) return;
    first_ = std::move(e);
    failed_.store(i);
  }
  // Whether the file at entry i is to stop half-way.
  bool halts(uint32_t i) const { return stop_.stop_requested() || i > failed_.load(std::memory_order_relaxed); }
  Error first() EXCLUDES(mu_) {
    MutexLock l(mu_);
    return first_;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  const std::vector<uint32_t>& files_;
  const std::stop_token stop_;
  std::atomic<uint32_t> failed_{kNone};  // the first failed file's entry; changed with mu_ held
  Mutex mu_;
  size_t next_ GUARDED_BY(mu_) = 0;
  Error first_ GUARDED_BY(mu_);
};

// The files of work, one after another, through this worker's own reader
// and tree.
void writeFiles(Work& work, zip::Reader& zr, Tree& tree, const std::vector<zip::Entry>& entries,
                const std::vector<std::string_view>& rels) {
  std::vector<char> buf;  // unchanged's
  uint32_t i = 0;
  const std::function<bool()> halted = [&] { return work.halts(i); };
  while (work.next(i)) {
    const zip::Entry& e = entries[i];
    const unsigned mode = (zip::entryMode(e).perm & 0111) | 0644;
    const std::string rel(rels[i]);
    if (unchanged(tree, e, rel, mode, buf)) continue;
    if (Error err = extract(zr, e, tree, rel, mode, halted)) {
      if (!err.is(Error::Kind::kCancelled)) work.fail(i, std::move(err));
    }
  }
}

}  // namespace

Error unzip(const std::string& zipPath, const std::string& dest, const UnzipOptions& opt) {
  zip::Reader zr;
  if (Error e = zr.open(zipPath)) return e;
  const std::string d = paths::clean(dest);
  const std::vector<zip::Entry>& entries = zr.entries();
  const unsigned workers = opt.workers ? opt.workers : defaultWorkers();

  // Where each entry lands, and the room its files take, before anything
  // is written: the sizes are the directory's, which the reader holds every
  // entry to. Nothing past the first entry that would land outside is
  // looked at again.
  std::vector<Target> targets(entries.size());
  // Each entry's path below d: the end of its name where the two agree (on
  // POSIX nearly always), else a string of its own.
  std::vector<std::string_view> rels(entries.size());
  std::deque<std::string> ownRels;
  size_t stopAt = entries.size();
  for (size_t i = 0; i < entries.size() && stopAt == entries.size(); i++) {
    std::string p;
    targets[i] = entryTarget(d, entries[i].name, kWindows, p);
    if (targets[i] == Target::kOutside) stopAt = i;
    if (targets[i] != Target::kInside) continue;
    const std::string_view rel = std::string_view(p).substr(d.size() + 1), name = entries[i].name;
    if (name.size() >= rel.size() && name.substr(name.size() - rel.size()) == rel)
      rels[i] = name.substr(name.size() - rel.size());
    else
      rels[i] = ownRels.emplace_back(rel);
  }
  // A name that comes twice is written once, from its last entry, so no
  // two workers ever write one file. The files by name, then by entry.
  std::vector<uint32_t> byName;
  for (size_t i = 0; i < stopAt; i++)
    if (targets[i] == Target::kInside && zip::entryMode(entries[i]).kind == zip::Mode::kFile) byName.push_back(uint32_t(i));
  std::sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) {
    const int c = compareNames(rels[a], rels[b]);
    return c < 0 || (c == 0 && a < b);
  });
  std::vector<bool> superseded(entries.size());
  for (size_t k = 0; k + 1 < byName.size(); k++)
    if (compareNames(rels[byName[k]], rels[byName[k + 1]]) == 0) superseded[byName[k]] = true;
  std::vector<uint32_t> files;
  std::vector<PlannedFile> planned;
  for (uint32_t i : byName)
    if (!superseded[i]) files.push_back(i);
  std::sort(files.begin(), files.end());
  for (uint32_t i : files) planned.push_back({rels[i], entries[i].usize});
  // Only read from here on: the names that a file written beside another
  // must not take.
  const std::function<bool(std::string_view)> reserved = [&](std::string_view rel) {
    auto it = std::lower_bound(byName.begin(), byName.end(), rel,
                               [&](uint32_t a, std::string_view r) { return compareNames(rels[a], r) < 0; });
    return it != byName.end() && compareNames(rels[*it], rel) == 0;
  };
  uint64_t free = 0;
  Error fe = freeSpace(d, free);
  // Without a figure the writes themselves still fail cleanly.
  noteIgnored("the free space in " + d, fe);
  if (!fe)
    if (Error e = checkSpace(d, roomNeeded(d, planned, workers), free)) return e;
  planned = {};

  // The folders, in the archive's order: a folder entry's, and those on
  // each file's way. One that cannot be made stops the extraction at its
  // entry, as an entry outside does.
  Tree tree;
  if (Error e = tree.open(d)) return e;
  tree.setOptions(opt.durable, reserved);
  // What a killed run left beside the files of the folders about to be
  // written, removed before any file is: the root's, then each folder's.
  std::vector<std::string> leftovers;
  std::unordered_map<std::string_view, bool, NameHash, NameEq> swept;
  auto sweep = [&](std::string_view folder) {
    if (swept.emplace(folder, true).second) tree.sweep(std::string(folder), leftovers);
  };
  sweep("");
  Error refused;
  if (stopAt < entries.size()) refused = Error::of(entries[stopAt].name + ": a path outside the folder");
  std::string_view lastParent;
  for (size_t i = 0; i < stopAt; i++) {
    if (opt.stop.stop_requested()) return Error::cancelled("extracting into " + d + ": cancelled");
    if (targets[i] != Target::kInside) continue;
    const zip::Mode m = zip::entryMode(entries[i]);
    if (m.kind == zip::Mode::kSymlink) continue;  // links are never made
    std::string_view folder = rels[i];
    Error e;
    if (m.kind == zip::Mode::kFile) {
      const size_t cut = folder.rfind(kNativeSep);
      folder = folder.substr(0, cut == std::string_view::npos ? 0 : cut);
      e = tree.checkFileName(std::string(rels[i]));
      if (!e && (folder.empty() || folder == lastParent)) continue;
      lastParent = folder;
    }
    if (!e) e = tree.makeFolder(std::string(folder));
    if (!e && m.kind == zip::Mode::kFile) sweep(folder);
    if (e) {
      refused = e;
      files.erase(std::lower_bound(files.begin(), files.end(), uint32_t(i)), files.end());
      break;
    }
  }

  if (!leftovers.empty())
    note("extracting into " + d + ": removed " + std::to_string(leftovers.size()) + " unfinished file(s) of an earlier run, " +
         leftovers.front() + (leftovers.size() > 1 ? " and others" : ""));
  swept = {};

  // The files, each worker taking the next in the archive's order: the
  // calling thread is one, the others have a reader and a tree of their own.
  Work work(files, opt.stop);
  std::vector<std::thread> others;
  const unsigned n = unsigned(std::min<size_t>(workers, files.size()));
  for (unsigned k = 1; k < n; k++) {
    try {
      others.emplace_back([&] {
        zip::Reader r;
        Tree t;
        Error e = r.openBeside(zr);
        if (!e) e = t.open(d);
        t.setOptions(opt.durable, reserved);
        // The others do its share.
        if (e) return noteIgnored("a worker of the extraction", e);
        writeFiles(work, r, t, entries, rels);
      });
    } catch (const std::system_error& e) {
      note("extracting on " + std::to_string(k) + " workers: no thread for more (" + e.what() + ")");
      break;
    }
  }
  writeFiles(work, zr, tree, entries, rels);
  for (std::thread& t : others) t.join();

  if (opt.stop.stop_requested()) return Error::cancelled("extracting into " + d + ": cancelled");
  Error err = work.first();
  if (err.is(Error::Kind::kNoSpace))
    return Error::said(Message("Not enough disk space in {folder}: {error}", {{"folder", d}, {"error", err.text()}}),
                       Error::Kind::kNoSpace);
  if (err) return err;
  return refused;
}

}  // namespace recomp::downloads
