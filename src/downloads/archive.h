// SPDX-License-Identifier: MIT
// Source archives: the code host's ZIP of a repository at a ref, downloaded
// (or taken from the archive cache) and extracted with its top folder
// stripped.
#pragma once
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/tasks.h"
#include "downloads/http.h"

namespace recomp::downloads {

// The code host's base addresses; TARNWICK_ARCHIVE_URL and TARNWICK_API_URL,
// when set, replace them (tests and mirrors, plain http included).
std::string archiveBase();  // https://github.com
std::string apiBase();      // https://api.github.com

// Which side a fetch failed on.
enum class FetchFault {
  kNone,
  kTransfer,  // the network, the server, or the archive it sent
  kWrite,     // the disk: the archive's file, or the sources in folder
};

struct FetchResult {
  Error error;
  FetchFault fault = FetchFault::kNone;
  std::string folder;  // kWrite: the folder that could not be written
};

struct FetchOptions {
  std::stop_token stop;  // ends the download at once with a kCancelled error
  // The folder archives of fixed commits are kept in (archiveCache); "": none.
  std::string cache;
  // The transfer's figures (progressText), at most four times a second:
  // each replaces the last.
  std::function<void(const std::string&)> live;
  // A finished line for the output and the build log: a retry, the cache
  // in use, a download's final figures.
  std::function<void(const std::string&)> line;
  NetLimits limits = netLimits();
  base::TaskSet* workers = nullptr;  // HttpOptions::workers
};

// Makes dest hold repo's files at ref; skipped when dest holds a .git folder.
// An archive kept in opt.cache is extracted without a request; one that
// turns out damaged is removed and downloaded again. A download that breaks
// off is retried three times (after 1, 2 and 4 s), resumed where the server
// allows it.
FetchResult fetch(const std::string& repo, const std::string& ref, const std::string& dest,
                  const FetchOptions& opt = {});
// Extracts the archive file into dest, dropping each entry's first element.
Error unzip(const std::string& zipPath, const std::string& dest);
// Whether an archive entry's relative name is safe to write on Windows: no
// ":" and no element that names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with any extension or trailing spaces or dots).
bool windowsSafeName(const std::string& rel);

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

// "Downloading qorvane/dravenhold-recomp: 45.2 MB of 120.0 MB (8.1 MB/s)";
// without "of ..." when the size is unknown (total < 0).
std::string progressText(const std::string& repo, uint64_t got, int64_t total, double bytesPerSecond);
// "0 bytes", "512 bytes", "45.2 KB", "45.2 MB", "1.2 GB" (powers of 1000).
std::string sizeText(uint64_t bytes);

}  // namespace recomp::downloads
