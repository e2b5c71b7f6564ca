// SPDX-License-Identifier: MIT
// Extracting a source archive: where each entry lands, and writing it.
#include <string_view>
#include <unordered_set>

#include "base/files.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "downloads/archive.h"
#include "downloads/extract.h"
#include "downloads/file.h"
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
  if (slash == std::string::npos || slash + 1 == name.size()) return Target::kSkip;
  std::string rel = name.substr(slash + 1);
  if (win) {
    for (char& c : rel)
      if (c == '/') c = '\\';
    if (!windowsSafeName(rel)) return Target::kOutside;
  }
  p = paths::join({dest, rel}, win);
  return startsWith(p, dest + (win ? '\\' : '/')) ? Target::kInside : Target::kOutside;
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
    if (t == Target::kSkip) continue;
    if (t == Target::kOutside) return Error::of(e.name + ": a path outside the folder");
    zip::Mode m = zip::entryMode(e);
    if (m.kind == zip::Mode::kFolder) {
      if (Error err = folders.ensure(p)) return err;
      continue;
    }
    if (m.kind == zip::Mode::kSymlink) continue;
    if (Error err = folders.ensure(paths::dir(p))) return err;
    if (Error err = extract(zr, e, p, (m.perm & 0111) | 0644)) return err;
  }
  return {};
}

}  // namespace recomp::downloads
