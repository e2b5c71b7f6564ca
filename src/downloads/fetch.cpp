// SPDX-License-Identifier: MIT
// fetch: the archive cache or a download, then extraction.
#include "downloads/fetch.h"

#include <filesystem>

#include "base/files.h"
#include "base/fspath.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "downloads/cache.h"
#include "downloads/download.h"
#include "downloads/extract.h"
#include "downloads/hosts.h"

namespace recomp::downloads {

using namespace base;
namespace fs = std::filesystem;

namespace {

// unzip, and on a failure which side it was on.
FetchResult unpack(const std::string& zipPath, const std::string& dest) {
  Error e = unzip(zipPath, dest);
  if (!e) return {};
  if (!e.is(Error::Kind::kNoSpace) && checkArchive(zipPath, dest)) return {e, FetchFault::kTransfer, ""};
  return {e, FetchFault::kWrite, dest};
}

}  // namespace

FetchResult fetch(const std::string& repo, const std::string& ref, const std::string& dest, const FetchOptions& opt) {
  if (isDir(dest + kSep + ".git")) return {};
  auto say = [&](const std::string& s) {
    if (opt.line) opt.line(s);
  };
  const std::string name = opt.cache.empty() ? "" : archiveName(repo, ref);
  const std::string kept = name.empty() ? "" : paths::join({opt.cache, name});
  if (!kept.empty() && fileExists(kept)) {
    std::error_code ec;
    uint64_t size = fs::file_size(fsPath(kept), ec);
    say(strf("Using the archive of %s downloaded before (%s)", repo.c_str(), sizeText(ec ? 0 : size).c_str()));
    FetchResult r = unpack(kept, dest);
    if (r.fault != FetchFault::kTransfer) return r;
    say("That archive is damaged (" + r.error.text() + "): downloading it again");
    noteIgnored("removing a damaged archive", removeFile(kept));
  }

  std::vector<PartFile::Place> places;
  if (!kept.empty()) {
    if (Error e = makeDirs(opt.cache))
      noteIgnored("making the archive cache", e);
    else
      places.push_back({opt.cache, name + ".", ".part"});
  }
  places.push_back(tempPlace());
  PartFile file(std::move(places));
  FetchResult r = download(repo, archiveBase() + "/" + repo + "/archive/" + ref + ".zip", file, opt);
  if (r.error) return r;
  std::string zipPath = file.path();
  if (!kept.empty() && paths::dir(zipPath) == paths::clean(opt.cache)) {
    // Extracted from where it lies when it cannot be kept.
    if (Error e = file.keepAs(kept))
      noteIgnored("keeping the downloaded archive", e);
    else
      zipPath = kept;
  }
  // A temporary file is still open for writing: every byte is in it, and
  // the reader opens a second handle.
  r = unpack(zipPath, dest);
  if (r.fault == FetchFault::kTransfer && zipPath == kept) noteIgnored("removing a damaged archive", removeFile(kept));
  return r;
}

}  // namespace recomp::downloads
