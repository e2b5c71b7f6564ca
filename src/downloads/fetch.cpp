// SPDX-License-Identifier: MIT
// Downloading a source archive to a temporary file, and fetch: download,
// then extract.
#include <random>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "downloads/archive.h"
#include "downloads/extract.h"
#include "downloads/http.h"

namespace recomp::downloads {

using namespace base;

TempZip::~TempZip() {
  if (path_.empty()) return;
  noteIgnored("closing the downloaded archive", file_.close());
  noteIgnored("removing the downloaded archive", removeFile(path_));
}

Error TempZip::create() {
  std::random_device rd;
  const std::string dir = tempDir();
  for (int tries = 0; tries < 10000; tries++) {
    std::string p = paths::join({dir, "recomp-" + std::to_string(rd()) + ".zip"});
    Error e = file_.createNew(p, 0600);
    if (!e) {
      path_ = p;
      return {};
    }
    if (!e.is(Error::Kind::kExists)) return e;
  }
  return Error::of("no free name for a temporary file in " + dir);
}

Error download(const std::string& repo, const std::string& url, TempZip& tmp, std::stop_token stop) {
  HttpResult r = httpGet(
      url, HttpOptions{0, stop},
      [&](const HttpHead& h) {
        if (h.status != 200) return Error::of("downloading " + repo + ": " + h.statusText);
        return tmp.create();
      },
      [&](const char* data, size_t n) { return tmp.write(data, n); });
  if (r.error) return r.stage == HttpStage::kBody ? Error::wrap("downloading " + repo, r.error) : r.error;
  return {};
}

Error fetch(const std::string& repo, const std::string& ref, const std::string& dest, std::stop_token stop) {
  if (isDir(dest + kSep + ".git")) return {};
  TempZip tmp;
  if (Error e = download(repo, archiveBase() + "/" + repo + "/archive/" + ref + ".zip", tmp, stop)) return e;
  // Still open for writing: every byte is in the file, and the reader opens
  // a second handle.
  return unzip(tmp.path(), dest);
}

}  // namespace recomp::downloads
