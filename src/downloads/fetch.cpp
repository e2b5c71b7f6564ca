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
#include "downloads/sha256.h"

namespace recomp::downloads {

using namespace base;
namespace fs = std::filesystem;

namespace {

// unzip, and on a failure which side it was on.
FetchResult unpack(const std::string& zipPath, const std::string& dest, const FetchOptions& opt) {
  UnzipOptions uo;
  uo.stop = opt.stop;
  uo.durable = opt.durable;
  Error e = unzip(zipPath, dest, uo);
  if (!e) return {};
  if (e.is(Error::Kind::kCancelled)) return {e, FetchFault::kTransfer, ""};
  if (!e.is(Error::Kind::kNoSpace) && checkArchive(zipPath, dest)) return {e, FetchFault::kTransfer, ""};
  return {e, FetchFault::kWrite, dest};
}

}  // namespace

FetchResult fetch(const std::string& repo, const std::string& ref, const std::string& dest, const FetchOptions& opt) {
  if (isDir(dest + kSep + ".git")) return {};
  if (Error e = checkBase(archiveBase(), "TARNWICK_ARCHIVE_URL")) return {e, FetchFault::kMirror, ""};
  auto say = [&](const std::string& s) {
    if (opt.line) opt.line(s);
  };
  std::string name = opt.cache.empty() || !archivesFromCodeHost() ? "" : archiveName(repo, ref);
  // Nothing in a cache that others could change is used, nor kept there.
  std::string why;
  const std::string cache = name.empty() ? "" : checkedCache(opt.cache, why);
  if (!why.empty()) say(why);
  if (cache.empty()) name.clear();
  const std::string kept = name.empty() ? "" : paths::join({cache, name});
  if (!kept.empty()) {
    // Held while it is checked and extracted: another installer's sweep
    // leaves it alone meanwhile.
    ArchiveHold hold;
    if (hold.take(kept)) {
      std::error_code ec;
      uint64_t size = fs::file_size(fsPath(kept), ec);
      say(strf("Using the archive of %s downloaded before (%s)", repo.c_str(), sizeText(ec ? 0 : size).c_str()));
      // Only the bytes that were downloaded, of the commit asked for.
      Error why = checkDigest(kept);
      if (!why) why = checkCommit(kept, ref);
      if (!why) {
        FetchResult r = unpack(kept, dest, opt);
        if (r.fault != FetchFault::kTransfer || r.error.is(Error::Kind::kCancelled)) return r;
        why = r.error;
      }
      say("That archive is damaged (" + why.text() + "): downloading it again");
      hold.release();
      removeKept(kept);
    }
  }

  std::vector<PartFile::Place> places;
  if (!kept.empty()) {
    if (Error e = makeDirs(cache))
      noteIgnored("making the archive cache", e);
    else
      places.push_back({cache, name + ".", ".part"});
  }
  places.push_back(tempPlace());
  PartFile file(std::move(places), opt.workers);
  FetchResult r = download(repo, archiveBase() + "/" + repo + "/archive/" + ref + ".zip", file, opt);
  if (r.error) return r;
  if (Error e = checkCommit(file.path(), ref)) return {Error::wrap("downloading " + repo, e), FetchFault::kTransfer, ""};
  const std::string digest = file.digest();
  // The file is still open for writing: every byte is in it, and the
  // reader opens a second handle.
  r = unpack(file.path(), dest, opt);
  // Kept only once it has extracted cleanly, with the digest taken as it
  // came; one another installer kept meanwhile is replaced.
  if (!r.error && !kept.empty() && paths::dir(file.path()) == paths::clean(cache)) {
    Error e = writeDigest(kept, digest);
    if (!e) e = file.keepAs(kept);
    noteIgnored("keeping the downloaded archive", e);
  }
  return r;
}

}  // namespace recomp::downloads
