// SPDX-License-Identifier: MIT
// The archive cache, where the archives of fixed commits are kept between
// builds, and the clean-up of what downloads left behind: cache.cpp, with
// the locks of cache_posix.cpp and cache_windows.cpp.
#pragma once
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace recomp::downloads {

// The archive cache of the game whose manifest names gameRepo:
// <cache folder>/tarnwick/archives/<owner>_<name>. Installers of other games
// share the tarnwick folder, so each game keeps (and prunes) its own. ""
// when there is no cache folder or gameRepo is unfit for a file name.
std::string archiveCache(const std::string& gameRepo);
// The cache folder, once it is found to be the user's own
// (base::findForeignFolder, as a build folder is): whoever else could
// change it could put an archive there with a digest to match, which a
// build would then use without a request. "" when it is not, with why set
// to a line for the build log that says so ("Not using the archive cache
// <cache>: ..."); why is "" otherwise.
std::string checkedCache(const std::string& cache, std::string& why);
// "<owner>_<name>_<ref>.zip": owner names cannot hold "_" and a kept ref is
// 40 hex digits, so no two archives share a name. "" for an archive that is
// not kept: a ref that is not a commit (a branch or a tag moves), or a repo
// name unfit for a file name.
std::string archiveName(const std::string& repo, const std::string& ref);

// Each kept archive has its SHA-256 beside it, taken while it downloaded,
// in "<archive>.sha256" as sha256sum writes it ("<digest>  <name>\n"), so
// that sha256sum -c checks it too.
std::string digestPath(const std::string& archive);
Error writeDigest(const std::string& archive, const std::string& hex);
// Why the kept archive is not the one that was downloaded: no digest
// beside it, or one its bytes no longer give; no error when it is.
Error checkDigest(const std::string& archive);
// Why an archive asked for at ref is not of that commit ("it is the
// archive of commit <c>, not of <ref>"): the code host writes the commit an
// archive was made of into its comment, and a comment that names a commit
// must name ref when ref is one. No error otherwise (a comment that names
// no commit; a branch or a tag), nor for a file that cannot be read as an
// archive: its extraction says why.
Error checkCommit(const std::string& archive, const std::string& ref);

// A kept archive in use by a build: a shared lock on it, held while it is
// checked and extracted. keepOnly, in this installer or another, removes an
// archive only with an exclusive lock, so never one in use; the system ends
// the lock with the process that held it.
class ArchiveHold {
 public:
  ArchiveHold() = default;
  ArchiveHold(const ArchiveHold&) = delete;
  ArchiveHold& operator=(const ArchiveHold&) = delete;
  // Holds the archive at p; false, holding nothing, when there is none (or
  // a sweep is removing it just then).
  bool take(const std::string& p);
  void release() { (void)file_.close(); }

 private:
  base::File file_;
};

// Removes the archives in cache that keep does not name (file names from
// archiveName), with their digests; downloads under way and archives a
// build holds are left alone, and so is a cache that is not checkedCache.
void keepOnly(const std::string& cache, const std::vector<std::string>& keep);
// Removes a kept archive and its digest, unless a build holds it.
void removeKept(const std::string& archive);
// Start-up: removes what downloads of ours left behind (a run that ended
// half-way: killed, crashed, cut off) and that no running program holds
// (base::sweepUnheld): recomp-*.zip in the temporary folder, partial
// downloads and the digests' temporaries in the archive caches. Returns
// their paths.
std::vector<std::string> removeLeftovers();

// Per system: a lock on the whole open file, taken without waiting (flock,
// LockFileEx); false when another open file holds one that excludes it.
// The file's close releases it.
bool tryLock(base::File& f, bool exclusive);

}  // namespace recomp::downloads
