// SPDX-License-Identifier: MIT
// Source archives: the code host's ZIP of a repository at a ref, taken from
// the archive cache (cache.h) or downloaded (download.h), and extracted
// with its top folder stripped (extract.h). fetch.cpp.
#pragma once
#include <functional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/tasks.h"
#include "downloads/http.h"

namespace recomp::downloads {

// Which side a fetch failed on.
enum class FetchFault {
  kNone,
  kTransfer,  // the network, the server, or the archive it sent
  kWrite,     // the disk: the archive's file, or the sources in folder
  kProxySignIn,  // a proxy asks for a sign-in (407)
};

struct FetchResult {
  Error error;
  FetchFault fault = FetchFault::kNone;
  std::string folder;  // kWrite: the folder that could not be written
  std::string proxy = {};  // kProxySignIn: the proxy's host ("" when the system does not say)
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
  // The set the downloaded file's digest is taken on (PartFile), and
  // HttpOptions::workers; null: the module's own.
  base::TaskSet* workers = nullptr;
};

// Makes dest hold repo's files at ref; skipped when dest holds a .git folder
// (a working copy of the user's: the caller has made sure first that dest
// is the user's own, base::findForeignFolder, so the .git is theirs too).
// An archive kept in opt.cache is extracted without a request, held while
// it is, once its bytes give the SHA-256 kept beside it and its comment
// names no other commit; one that does not, or turns out damaged, is
// removed and downloaded again. A downloaded archive of a commit whose
// comment names another commit is refused. Archives are kept only from the
// code host itself (archivesFromCodeHost), and only once extracted
// cleanly. A download that breaks off is retried three times (after 1, 2
// and 4 s), resumed where the server allows it.
FetchResult fetch(const std::string& repo, const std::string& ref, const std::string& dest,
                  const FetchOptions& opt = {});

}  // namespace recomp::downloads
