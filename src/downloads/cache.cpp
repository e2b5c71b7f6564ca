// SPDX-License-Identifier: MIT
#include "downloads/cache.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/fspath.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"

namespace recomp::downloads {

using namespace base;
namespace fs = std::filesystem;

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

// A time that cannot be read counts as recent, and so does one in the future (the difference is
// negative); the file then stays.
bool olderThanADay(const std::string& p) {
  std::error_code ec;
  auto t = fs::last_write_time(fsPath(p), ec);
  return !ec && fs::file_time_type::clock::now() - t > std::chrono::hours(24);
}

// Looks at dir itself, not its subfolders; a file that cannot be removed does not stop the rest.
void removeOld(const std::string& dir, const char* pattern) {
  for (const DirEntry& e : listDir(dir)) {
    std::string p = paths::join({dir, e.name});
    if (!e.dir && paths::match(pattern, e.name) && olderThanADay(p))
      noteIgnored("removing a leftover download", removeFile(p));
  }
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

std::string archiveName(const std::string& repo, const std::string& ref) {
  if (ref.size() != 40) return "";
  // Upper-case digits are refused too, so one commit cannot be kept under two spellings.
  for (char c : ref)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  std::string key = repoKey(repo);
  return key.empty() ? "" : key + "_" + ref + ".zip";
}

void keepOnly(const std::string& cache, const std::vector<std::string>& keep) {
  if (cache.empty()) return;
  for (const DirEntry& e : listDir(cache)) {
    // Partial downloads end in ".part", so this test is what spares them.
    if (e.dir || !endsWith(e.name, ".zip")) continue;
    // The "" that archiveName gives for an archive not kept matches no file here; an empty keep
    // removes every .zip.
    if (std::find(keep.begin(), keep.end(), e.name) != keep.end()) continue;
    noteIgnored("removing an archive no longer needed", removeFile(paths::join({cache, e.name})));
  }
}

void removeLeftovers() {
  // The age limit spares files that another running process is still downloading into.
  removeOld(tempDir(), "recomp-*.zip");
  std::string root = archivesRoot();
  if (root.empty()) return;
  // Goes through the folders of all games under the root, not just the current one's.
  for (const DirEntry& e : listDir(root))
    if (e.dir) removeOld(paths::join({root, e.name}), "*.part");
}

}  // namespace recomp::downloads
