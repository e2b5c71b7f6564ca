// SPDX-License-Identifier: MIT
// The archive cache, where the archives of fixed commits are kept between
// builds, and the clean-up of what downloads left behind: cache.cpp.
#pragma once
#include <string>
#include <vector>

namespace recomp::downloads {

// The archive cache of the game whose manifest names gameRepo:
// <cache folder>/tarnwick/archives/<owner>_<name>. Installers of other games
// share the tarnwick folder, so each game keeps (and prunes) its own. ""
// when there is no cache folder or gameRepo is unfit for a file name.
std::string archiveCache(const std::string& gameRepo);
// "<owner>_<name>_<ref>.zip": owner names cannot hold "_" and a kept ref is
// 40 hex digits, so no two archives share a name. "" for an archive that is
// not kept: a ref that is not a commit (a branch or a tag moves), or a repo
// name unfit for a file name.
std::string archiveName(const std::string& repo, const std::string& ref);
// Removes the archives in cache that keep does not name (file names from
// archiveName); downloads under way are left alone.
void keepOnly(const std::string& cache, const std::vector<std::string>& keep);
// Start-up: removes what downloads of ours left behind more than a day ago
// (a process that ended without unwinding): recomp-*.zip in the temporary
// folder and partial downloads in the archive caches.
void removeLeftovers();

}  // namespace recomp::downloads
