// SPDX-License-Identifier: MIT
#include "downloads/cache.h"

#include <algorithm>
#include <cctype>

#include "base/files.h"
#include "base/log.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "downloads/sha256.h"
#include "downloads/zip.h"

namespace recomp::downloads {

using namespace base;

namespace {

// "owner_name" of "owner/name"; "" unless both are names the code host
// allows (owners: letters, digits and "-"; repositories also "." and "_").
std::string repoKey(const std::string& repo) {
  size_t slash = repo.find('/');
  // A second slash, as in "a/b/c", ends up in name and is refused by the loop below, so the key is
  // always a single path element.
  if (slash == std::string::npos || slash == 0 || slash + 1 == repo.size()) return "";
  std::string owner = repo.substr(0, slash), name = repo.substr(slash + 1);
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  for (char c : owner)
    if (!alnum(c) && c != '-') return "";
  for (char c : name)
    if (!alnum(c) && c != '-' && c != '.' && c != '_') return "";
  if (name == "." || name == "..") return "";
  return owner + "_" + name;
}

// 40 hex digits: a commit's full name.
bool isCommit(const std::string& s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!std::isxdigit((unsigned char)c)) return false;
  return true;
}

void removeIfThere(const char* what, const std::string& p) {
  Error e = removeFile(p);
  if (!e.is(Error::Kind::kNotFound)) noteIgnored(what, e);
}

std::string archivesRoot() {
  std::string c = cacheDir();
  return c.empty() ? "" : paths::join({c, kOwnFolder, "archives"});
}

}  // namespace

std::string archiveCache(const std::string& gameRepo) {
  std::string root = archivesRoot(), key = repoKey(gameRepo);
  return root.empty() || key.empty() ? "" : paths::join({root, key});
}

std::string checkedCache(const std::string& cache, std::string& why) {
  why.clear();
  if (cache.empty()) return "";
  std::string foreign;
  if (Error e = findForeignFolder(cache, foreign)) {
    std::string text = e.text();
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    why = "Not using the archive cache " + cache + ": could not check who can change it (" + text + ")";
    return "";
  }
  if (foreign.empty()) return cache;
  why = "Not using the archive cache " + cache + ": " + foreign + " can be changed by other users of this computer";
  return "";
}

std::string archiveName(const std::string& repo, const std::string& ref) {
  if (ref.size() != 40) return "";
  // Upper-case digits are refused too, so one commit cannot be kept under two spellings.
  for (char c : ref)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  std::string key = repoKey(repo);
  return key.empty() ? "" : key + "_" + ref + ".zip";
}

std::string digestPath(const std::string& archive) { return archive + ".sha256"; }

Error writeDigest(const std::string& archive, const std::string& hex) {
  if (!isSha256Hex(hex)) return Error::of(archive + ": no SHA-256 was taken");
  return replaceFile(digestPath(archive), hex + "  " + paths::base(archive) + "\n", 0644);
}

Error checkDigest(const std::string& archive) {
  std::string text;
  if (Error e = readFile(digestPath(archive), text))
    return e.is(Error::Kind::kNotFound) ? Error::of("no SHA-256 was kept beside it") : e;
  const std::string want = text.substr(0, 64);
  if (!isSha256Hex(want) || text.substr(want.size()) != "  " + paths::base(archive) + "\n")
    return Error::of("the SHA-256 beside it is malformed");
  std::string got;
  if (Error e = sha256File(archive, got)) return e;
  if (got != want) return Error::of("its SHA-256 is not the one taken when it was downloaded");
  return {};
}

Error checkCommit(const std::string& archive, const std::string& ref) {
  if (!isCommit(ref)) return {};
  zip::Reader zr;
  if (zr.open(archive)) return {};
  const std::string commit = trimSpace(zr.comment());
  if (!isCommit(commit) || toLower(commit) == toLower(ref)) return {};
  return Error::of("it is the archive of commit " + commit + ", not of " + ref);
}

bool ArchiveHold::take(const std::string& p) {
  release();
  if (file_.openRead(p)) return false;
  // A sweep that removed the name between the open and the lock leaves a
  // file that is no longer the kept one.
  if (!tryLock(file_, false) || !fileExists(p)) {
    release();
    return false;
  }
  return true;
}

void removeKept(const std::string& archive) {
  base::File f;
  if (!f.openRead(archive)) {
    if (!tryLock(f, true)) {
      note("leaving " + archive + ": a build is using it");
      return;
    }
    removeIfThere("removing a kept archive", archive);
  }
  removeIfThere("removing a kept archive's SHA-256", digestPath(archive));
}

void keepOnly(const std::string& cache, const std::vector<std::string>& keep) {
  std::string why;
  if (checkedCache(cache, why).empty()) return;
  auto kept = [&](const std::string& name) { return std::find(keep.begin(), keep.end(), name) != keep.end(); };
  for (const DirEntry& e : listDir(cache)) {
    if (e.dir) continue;
    const std::string p = paths::join({cache, e.name});
    if (endsWith(e.name, ".zip") && !kept(e.name)) removeKept(p);
    // A digest whose archive went (or never came).
    const std::string zipName = e.name.substr(0, e.name.size() - 7);
    if (endsWith(e.name, ".zip.sha256") && !kept(zipName) && !pathExists(paths::join({cache, zipName})))
      removeIfThere("removing a kept archive's SHA-256", p);
  }
}

std::vector<std::string> removeLeftovers() {
  std::vector<std::string> removed = sweepUnheld(tempDir(), "recomp-*.zip");
  auto add = [&](std::vector<std::string> more) { removed.insert(removed.end(), more.begin(), more.end()); };
  std::string root = archivesRoot();
  if (root.empty()) return removed;
  for (const DirEntry& e : listDir(root)) {
    if (!e.dir) continue;
    add(sweepUnheld(paths::join({root, e.name}), "*.part"));
    add(sweepReplaceLeftovers(paths::join({root, e.name})));
  }
  return removed;
}

}  // namespace recomp::downloads
