// SPDX-License-Identifier: MIT
// Extracting a source archive: where each entry lands, and writing it.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "base/files.h"
#include "base/log.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "downloads/tree.h"
#include "downloads/zip.h"

namespace recomp::downloads {

using namespace base;

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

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

size_t NameHash::operator()(std::string_view s) const {
  size_t h = size_t(14695981039346656037ull);
  for (char c : s) h = (h ^ uint8_t(kWindows ? lowerAscii(c) : c)) * size_t(1099511628211ull);
  return h;
}

bool NameEq::operator()(std::string_view a, std::string_view b) const {
  if (!kWindows) return a == b;
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool windowsSafeName(const std::string& rel) {
  // A colon names a drive or an alternate data stream.
  if (rel.find(':') != std::string::npos) return false;
  size_t start = 0;
  for (size_t i = 0; i <= rel.size(); i++) {
    if (i < rel.size() && rel[i] != '/' && rel[i] != '\\') continue;
    std::string_view el = std::string_view(rel).substr(start, i - start);
    if (deviceName(el)) return false;
    // Windows drops a trailing dot or space, except in the "\\?\" form that
    // long paths need, where it makes a name most programs cannot open.
    // ("." and ".." are resolved before this is asked.)
    if (!el.empty() && el != "." && el != ".." && (el.back() == '.' || el.back() == ' ')) return false;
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
  const char sep = win ? '\\' : '/';
  if (!startsWith(p, dest + sep)) return Target::kOutside;
  std::string_view top = std::string_view(p).substr(dest.size() + 1);
  top = top.substr(0, top.find(sep));
  if (top == ".git" || (win && top.size() == 4 && toLower(top) == ".git")) return Target::kSkip;
  return Target::kInside;
}

uint64_t diskUse(uint64_t size) {
  constexpr uint64_t kCluster = 4096;
  return size > UINT64_MAX - kCluster ? UINT64_MAX : (size + kCluster - 1) / kCluster * kCluster;
}

uint64_t roomNeeded(const std::string& dest, const std::vector<PlannedFile>& files, unsigned atOnce) {
  auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  // Room taken and given back since the start; the room in use is their
  // difference, at its highest while a file is written beside the one it
  // replaces.
  uint64_t taken = 0, given = 0, most = 0;
  // By name: what this extraction put there.
  std::unordered_map<std::string_view, uint64_t, NameHash, NameEq> written;
  written.reserve(files.size());
  // The most that files written beside others hold back at once: their
  // old files' room comes back only as each is in place.
  std::vector<uint64_t> held(atOnce > 1 ? atOnce - 1 : 0, 0);
  for (const PlannedFile& f : files) {
    const uint64_t use = diskUse(f.size);
    taken = add(taken, use);
    most = std::max(most, taken > given ? taken - given : 0);
    uint64_t freed = 0;
    if (auto it = written.find(f.rel); it != written.end()) {
      freed = it->second;
    } else {
      uint64_t bytes = 0;
      bool onlyName = false;
      if (fileRoom(paths::join({dest, std::string(f.rel)}), bytes, onlyName) && onlyName) freed = bytes;
    }
    given = add(given, freed);
    written[f.rel] = use;
    if (!held.empty() && freed > held.front()) {
      held.front() = freed;
      std::sort(held.begin(), held.end());
    }
  }
  for (uint64_t h : held) most = add(most, h);
  return add(kSpaceReserve, most);
}

std::string roundedSizeText(uint64_t bytes, bool up) {
  auto tenths = [&](uint64_t unit) {
    uint64_t tenth = unit / 10, q = bytes / tenth;
    return q + (up && bytes % tenth ? 1 : 0);
  };
  uint64_t mb = tenths(1000000);
  if (mb < 10000) return strf("%llu.%llu MB", (unsigned long long)(mb / 10), (unsigned long long)(mb % 10));
  uint64_t gb = tenths(1000000000);
  return strf("%llu.%llu GB", (unsigned long long)(gb / 10), (unsigned long long)(gb % 10));
}

Error checkSpace(const std::string& folder, uint64_t need, uint64_t free) {
  if (need <= free) return {};
  const std::string needed = roundedSizeText(need, true), left = roundedSizeText(free, false);
  const std::string shownNeed = localSize(need, Rounding::kUp), shownFree = localSize(free, Rounding::kDown);
  return Error::said(Message("Not enough disk space in {folder}: the sources need {need}, {free} is free.",
                             {{"folder", folder}, {"need", needed}, {"free", left}},
                             {{"folder", folder}, {"need", shownNeed}, {"free", shownFree}}),
                     Error::Kind::kNoSpace);
}

Error extract(zip::Reader& zr, const zip::Entry& entry, Tree& tree, const std::string& rel, unsigned mode,
              const std::function<bool()>& halted) {
  if (Error e = zr.openEntry(entry)) return e;
  if (Error e = tree.create(rel, mode)) return e;
  for (;;) {
    const char* data = nullptr;
    size_t n = 0;
    Error e = halted && halted() ? Error::cancelled(entry.name + ": cancelled") : zr.read(data, n);
    if (!e && n == 0) break;
    if (!e) e = tree.write(data, n);
    if (e) {
      tree.abandon();
      return e;
    }
  }
  return tree.commit();
}

bool unchanged(Tree& tree, const zip::Entry& entry, const std::string& rel, unsigned mode, std::vector<char>& buf) {
  File in;
  unsigned perm = 0;
  if (!tree.openKept(rel, entry.usize, in, perm)) return false;
  if (buf.empty()) buf.resize(kKeptBuffer);
  uint32_t crc = 0;
  for (uint64_t off = 0; off < entry.usize;) {
    size_t got = 0;
    if (in.readAt(off, buf.data(), buf.size(), got) || got == 0) return false;
    crc = uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), got));
    off += got;
  }
  if (crc != entry.crc) return false;
  // The bytes are right: only the permission bits may need setting, which
  // leaves the file's time as it is.
  return kWindows || perm == mode || !in.setMode(mode);
}

Error checkArchive(const std::string& zipPath, const std::string& dest) {
  zip::Reader zr;
  if (Error e = zr.open(zipPath)) return e;
  const std::string d = paths::clean(dest);
  for (const zip::Entry& en : zr.entries()) {
    std::string p;
    Target t = entryTarget(d, en.name, kWindows, p);
    if (t == Target::kSkip) continue;
    if (t == Target::kOutside) return Error::of(en.name + ": a path outside the folder");
    if (zip::entryMode(en).kind != zip::Mode::kFile) continue;
    if (Error e = zr.openEntry(en)) return e;
    for (;;) {
      const char* data = nullptr;
      size_t n = 0;
      if (Error e = zr.read(data, n)) return e;
      if (n == 0) break;
    }
  }
  return {};
}

}  // namespace recomp::downloads
