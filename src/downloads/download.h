// SPDX-License-Identifier: MIT
// Downloading one source archive into a file of its own, with retries,
// resumption and the live figures of its progress: download.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "downloads/fetch.h"
#include "downloads/sha256.h"

namespace recomp::downloads {

// The file an archive is downloaded into, made exclusively under a fresh
// name "<prefix><random><suffix>" in the first of its places that takes it,
// and held (base::createHeld) while it is in use: a sweep at another
// start leaves it alone. What is written goes to the file in pieces of
// Sha256Beside::kPiece bytes, each hashed on a task once it is in the file,
// so the transfer waits for neither the digest nor many small writes.
// Closed, then removed, when it goes, unless it was kept.
class PartFile {
 public:
  struct Place {
    std::string dir, prefix, suffix;
  };
  // workers: the set the digest's task runs on (Sha256Beside).
  explicit PartFile(std::vector<Place> places, base::TaskSet* workers = nullptr)
      : places_(std::move(places)), sum_(workers) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();

  // Makes the file (once); the error is the last place's.
  Error open();
  // Empties the file: the server starts over.
  Error restart();
  // Appends, through the piece being filled: an error may be that of an
  // earlier write's bytes.
  Error write(const char* data, size_t n);
  // Writes out the piece being filled: then the file holds every byte.
  Error flush();
  // The SHA-256 of the file's bytes, all written since it was made or
  // emptied (flushed first); "" when a write or the digest failed.
  std::string digest();
  // Makes the file durable, closes it and renames it to p, where it stays.
  Error keepAs(const std::string& p);
  const std::string& path() const { return path_; }  // "" until made
  // The folder the file is (or was to be) made in.
  std::string dir() const;

 private:
  std::vector<Place> places_;
  base::File file_;
  base::FileLock held_;
  Sha256Beside sum_;
  std::vector<char> piece_;  // bytes not yet in the file
  std::string path_;
  bool kept_ = false;
  bool failed_ = false;  // a write failed: the file's bytes are not what was written
};

// "recomp-<random>.zip" in the temporary folder.
PartFile::Place tempPlace();

// Streams url's body into file, which is made only for a 200 answer, with
// up to three retries after the connection drops (never after a time-out).
// Errors: the client's own, "downloading <repo>: <status text>", the file
// system's (kWrite), "downloading <repo>: <copy error>", or a proxy's
// request for a sign-in (kProxySignIn, never retried).
FetchResult download(const std::string& repo, const std::string& url, PartFile& file, const FetchOptions& opt);

// "Downloading qorvane/dravenhold-recomp: 45.2 MB of 120.0 MB (8.1 MB/s)";
// without "of ..." when the size is unknown (total < 0). From a mirror,
// repo is "<repo> from <mirrorName>".
std::string progressText(const std::string& repo, uint64_t got, int64_t total, double bytesPerSecond);
// The same in the user's language, for the screen (base/numbers.h), with
// the mirror's name ("" for none) apart from repo.
std::string localProgressText(const std::string& repo, const std::string& mirror, uint64_t got, int64_t total,
                              double bytesPerSecond);
// "0 bytes", "512 bytes", "45.2 KB", "45.2 MB", "1.2 GB" (powers of 1000).
std::string sizeText(uint64_t bytes);

}  // namespace recomp::downloads
