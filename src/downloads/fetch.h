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
  kMirror,       // TARNWICK_ARCHIVE_URL may not be used (checkBase): the error says why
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
  // The transfer's figures, at most four times a second: each replaces the
  // last. line as the output has it (progressText), shown in the user's
  // language (localProgressText).
  std::function<void(const std::string& line, const std::string& shown)> live;
  // A finished line for the output and the build log: a retry, the cache
  // in use, a download's final figures.
  std::function<void(const std::string&)> line;
  NetLimits limits = netLimits();
  // The set the downloaded file's digest is taken on (PartFile), and
  // HttpOptions::workers; null: the module's own.
  base::TaskSet* workers = nullptr;
  // The extraction's files reach the disk before each is put in place
  // (UnzipOptions::durable: flushed one by one on Windows; on POSIX the
  // caller syncs the filesystem once, at the end).
  bool durable = false;
};

// Makes dest hold repo's files at ref; skipped when dest holds a .git folder
// (a working copy of the user's: the caller has made sure first that dest
// is the user's own, base::findForeignFolder, so the .git is theirs too).
// An archive kept in opt.cache (only once it is found to be the user's
// own, checkedCache; otherwise it is neither read nor written, and opt.line
// says why) is extracted without a request, held while
// it is, once its bytes give the SHA-256 kept beside it and its comment
// names no other commit; one that does not, or turns out damaged, is
// removed and downloaded again. A downloaded archive of a commit whose
// comment names another commit is refused. Archives are kept only from the
// code host itself (archivesFromCodeHost), and only once extracted
// cleanly. A download that breaks off is retried three times (after 1, 2
// and 4 s), resumed where the server allows it. A mirror that checkBase
// refuses is not asked (kMirror); the progress lines name the one in use
// (mirrorName).
FetchResult fetch(const std::string& repo, const std::string& ref, const std::string& dest,
                  const FetchOptions& opt = {});

}  // namespace recomp::downloads
