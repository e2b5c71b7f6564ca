// SPDX-License-Identifier: MIT
// The pieces of fetch and unzip, kept apart so that either system's rules can
// be tested on any system and the download can be measured alone.
#pragma once
#include <stop_token>
#include <string>

#include "base/error.h"
#include "downloads/file.h"
#include "downloads/zip.h"

namespace recomp::downloads {

// The downloaded archive, "recomp-<random>.zip" in the temporary folder, made
// exclusively; closed, then deleted, when it goes.
class TempZip {
 public:
  TempZip() = default;
  TempZip(const TempZip&) = delete;
  TempZip& operator=(const TempZip&) = delete;
  ~TempZip();
  Error create();
  Error write(const char* data, size_t n) { return file_.write(data, n); }
  const std::string& path() const { return path_; }

 private:
  File file_;
  std::string path_;
};

// Streams url's body into tmp, which is made only for a 200 answer. Errors:
// the client's own, "downloading <repo>: <status text>", the file system's,
// or "downloading <repo>: <copy error>".
Error download(const std::string& repo, const std::string& url, TempZip& tmp, std::stop_token stop = {});

enum class Target {
  kSkip,     // the top folder itself, or an entry at the top level
  kInside,   // lands at the path given back
  kOutside,  // would leave the folder (or, by Windows rules, names a device)
};
// Where the entry called name lands under dest, which is already clean. The
// first element of name is dropped; with win, "\" also separates and the
// Windows-only refusals apply.
Target entryTarget(const std::string& dest, const std::string& name, bool win, std::string& p);

// Writes one entry to the file p, created (or truncated) with mode, then
// given exactly that mode.
Error extract(zip::Reader& zr, const zip::Entry& entry, const std::string& p, unsigned mode);

}  // namespace recomp::downloads
