// SPDX-License-Identifier: MIT
#include "base/files.h"

#include <random>

#include "base/files_parts.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"

namespace recomp::base {

std::string longPathForm(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') && p[3] == '\\') return std::string(p);
  const char c0 = char(p.empty() ? 0 : p[0] | 32);
  if (p.size() >= 3 && c0 >= 'a' && c0 <= 'z' && p[1] == ':' && sep(p[2])) return "\\\\?\\" + paths::clean(p, true);
  if (p.size() >= 2 && sep(p[0]) && sep(p[1])) {
    // The server and share stay: ".." cannot climb above them.
    std::string c = paths::clean(p, true);
    if (c.size() > 2 && c[0] == '\\' && c[1] == '\\') return "\\\\?\\UNC\\" + c.substr(2);
  }
  return "";
}

std::string numberedName(const std::string& p, int n) {
  if (n < 2) return p;
  const std::string ext = paths::ext(p);
  return p.substr(0, p.size() - ext.size()) + "-" + std::to_string(n) + ext;
}

Error createHeld(const std::string& p, unsigned mode, File& f, FileLock& lock) {
  lock.release();
  if (Error e = f.createNew(p, mode)) return e;
  Error e = lock.acquireExisting(p);
  if (!e && lock.holds(p)) return {};
  (void)f.close();
  lock.release();
  // Swept meanwhile (gone, or being removed just now): the name may be
  // another's by now, so it is left alone.
  if (!e || e.is(Error::Kind::kNotFound) || e.is(Error::Kind::kBusy))
    return Error::of("made " + p + ", but a sweep took it", Error::Kind::kExists);
  noteIgnored("removing a file that could not be held", removeFile(p));
  return e;
}

Error writeHeldTemporary(const std::string& p, const std::string& data, unsigned mode, std::string& tmp,
                         FileLock& held) {
  std::random_device rd;
  File f;
  Error e;
  for (int tries = 0; tries < 100; tries++) {
    tmp = p + ".tmp" + std::to_string(rd() % 1000000000u);
    e = createHeld(tmp, mode, f, held);
    if (!e.is(Error::Kind::kExists)) break;
  }
  if (e) return e;
  e = f.write(data.data(), data.size());
  if (!e) e = f.sync();
  if (Error c = f.close(); c && !e) e = c;
  if (e) (void)removeFile(tmp);
  return e;
}

std::vector<std::string> sweepUnheld(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> removed;
  if (dir.empty()) return removed;
  for (const DirEntry& e : listDir(dir)) {
    if (e.dir || !paths::match(pattern, e.name)) continue;
    const std::string p = paths::join({dir, e.name});
    FileLock lock;
    if (lock.acquireExisting(p) || !lock.holds(p)) continue;  // in use, or gone
    // Removed while held, so no program can take it up in between.
    if (Error err = removeFile(p)) {
      if (!err.is(Error::Kind::kNotFound)) noteIgnored("removing a leftover file", err);
      continue;
    }
    removed.push_back(p);
  }
  return removed;
}

std::vector<std::string> sweepReplaceLeftovers(const std::string& dir) { return sweepUnheld(dir, "*.tmp[0-9]*"); }

static void globIn(const std::string& dir, const std::string& pattern, std::vector<std::string>& matches) {
  if (!isDir(dir)) return;
  for (const DirEntry& e : listDir(dir))
    if (paths::match(pattern, e.name)) matches.push_back(paths::join({dir, e.name}));
}

std::vector<std::string> glob(const std::string& pattern) {
  bool bad = false;
  paths::match(pattern, "", &bad);
  if (bad) return {};
  if (!paths::hasMeta(pattern)) {
    if (!pathExists(pattern)) return {};
    return {pattern};
  }
  // Cut after the last separator: the folder part, its separator still on
  // (dropped below), and the last element.
  size_t cut = pattern.size();
  while (cut > 0 && !paths::isSep(pattern[cut - 1])) cut--;
  std::string dir = pattern.substr(0, cut), file = pattern.substr(cut);
  if (kWindows && cut == 0 && pattern.size() >= 2 && pattern[1] == ':') dir = pattern.substr(0, 2), file = pattern.substr(2);
  if (dir.empty()) {
    dir = ".";
  } else if (!(dir.size() == 1 && paths::isSep(dir[0])) && !(kWindows && dir.size() == 3 && dir[1] == ':')) {
    dir.pop_back();  // drop the trailing separator
  }
  std::vector<std::string> matches;
  if (!paths::hasMeta(dir)) {
    globIn(dir, file, matches);
    return matches;
  }
  if (dir == pattern) return {};
  for (const std::string& d : glob(dir)) globIn(d, file, matches);
  return matches;
}

}  // namespace recomp::base
