// SPDX-License-Identifier: MIT
#include "downloads/archive.h"

#include <random>
#include <string_view>
#include <unordered_set>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "downloads/file.h"
#include "downloads/http.h"
#include "downloads/zip.h"

namespace recomp::downloads {

using namespace base;

namespace {

// Folders known to exist during one extraction, so the many files of one
// folder cost one check.
class Folders {
 public:
  Error ensure(const std::string& p) {
    if (made_.count(p)) return {};
    if (p.find('\0') != std::string::npos) return Error::of("mkdir " + p + ": invalid argument");
    if (Error e = makeDirs(p)) return e;
    made_.insert(p);
    return {};
  }

 private:
  std::unordered_set<std::string> made_;
};

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Whether one path element names a device: what precedes the first dot,
// without trailing spaces, compared without case.
bool deviceName(std::string_view el) {
  std::string_view base = el.substr(0, el.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string up;
  for (char c : base) up += upperAscii(c);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL" || up == "CONIN$" || up == "CONOUT$") return true;
  if (up.size() < 4 || (up.compare(0, 3, "COM") != 0 && up.compare(0, 3, "LPT") != 0)) return false;
  std::string_view digit = std::string_view(up).substr(3);
  // Windows also takes the superscripts ¹ ² ³ as port numbers.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00b9" || digit == "\u00b2" ||
         digit == "\u00b3";
}

}  // namespace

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

bool windowsSafeName(const std::string& rel) {
  // A colon names a drive or an alternate data stream.
  if (rel.find(':') != std::string::npos) return false;
  size_t start = 0;
  for (size_t i = 0; i <= rel.size(); i++) {
    if (i < rel.size() && rel[i] != '/' && rel[i] != '\\') continue;
    if (deviceName(std::string_view(rel).substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

Target entryTarget(const std::string& dest, const std::string& name, bool win, std::string& p) {
  size_t slash = name.find('/');
  if (slash == std::string::npos || slash + 1 == name.size()) return Target::skip;
  std::string rel = name.substr(slash + 1);
  if (win) {
    for (char& c : rel)
      if (c == '/') c = '\\';
    if (!windowsSafeName(rel)) return Target::outside;
  }
  p = paths::join({dest, rel}, win);
  return startsWith(p, dest + (win ? '\\' : '/')) ? Target::inside : Target::outside;
}

Error extract(zip::Reader& zr, const zip::Entry& entry, const std::string& p, unsigned mode) {
  if (Error e = zr.openEntry(entry)) return e;
  File f;
  if (Error e = f.create(p, mode)) return e;
  for (;;) {
    const char* data = nullptr;
    size_t n = 0;
    if (Error e = zr.read(data, n)) return e;
    if (n == 0) break;
    if (Error e = f.write(data, n)) return e;
  }
  if (Error e = f.close()) return e;
  return setMode(p, mode);
}

Error unzip(const std::string& zipPath, const std::string& dest) {
  zip::Reader zr;
  if (Error e = zr.open(zipPath)) return e;
  const std::string d = paths::clean(dest);
  Folders folders;
  for (const zip::Entry& e : zr.entries()) {
    std::string p;
    Target t = entryTarget(d, e.name, kWindows, p);
    if (t == Target::skip) continue;
    if (t == Target::outside) return Error::of(e.name + ": a path outside the folder");
    zip::Mode m = zip::entryMode(e);
    if (m.kind == zip::Mode::folder) {
      if (Error err = folders.ensure(p)) return err;
      continue;
    }
    if (m.kind == zip::Mode::symlink) continue;
    if (Error err = folders.ensure(paths::dir(p))) return err;
    if (Error err = extract(zr, e, p, (m.perm & 0111) | 0644)) return err;
  }
  return {};
}

Error download(const std::string& repo, const std::string& url, TempZip& tmp, std::stop_token stop) {
  HttpResult r = httpGet(
      url, HttpOptions{0, stop},
      [&](const HttpHead& h) {
        if (h.status != 200) return Error::of("downloading " + repo + ": " + h.statusText);
        return tmp.create();
      },
      [&](const char* data, size_t n) { return tmp.write(data, n); });
  if (r.error) return r.stage == HttpStage::body ? Error::wrap("downloading " + repo, r.error) : r.error;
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
