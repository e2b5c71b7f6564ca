// SPDX-License-Identifier: MIT
#include "base/files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "base/text.h"

namespace recomp::base {

namespace fs = std::filesystem;

static fs::path fsPath(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

static std::string fsString(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

bool isDir(const std::string& p) {
  if (p.empty()) return false;
  std::error_code ec;
  return fs::is_directory(fs::status(fsPath(p), ec));
}

bool fileExists(const std::string& p) {
  if (p.empty()) return false;
  std::error_code ec;
  fs::file_status st = fs::status(fsPath(p), ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::vector<DirEntry> listDir(const std::string& p) {
  std::vector<DirEntry> out;
  std::error_code ec;
  fs::directory_iterator it(fsPath(p), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code ec2;
    bool dir = it->is_directory(ec2) && !it->is_symlink(ec2);
    out.push_back({fsString(it->path().filename()), dir});
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

static void globIn(const std::string& dir, const std::string& pattern, std::vector<std::string>& matches) {
  if (!isDir(dir)) return;
  for (const DirEntry& e : listDir(dir))
    if (paths::match(pattern, e.name)) matches.push_back(paths::join({dir, e.name}));
}

std::vector<std::string> glob(const std::string& pattern) {
  bool bad = false;
  paths::match(pattern, "", &bad);
  if (bad) return {};
  if (!paths::hasMeta(pattern)) {
    std::error_code ec;
    if (fs::symlink_status(fsPath(pattern), ec).type() == fs::file_type::not_found || ec) return {};
    return {pattern};
  }
  // Split into the folder part and the last element, as filepath.Split does.
  size_t cut = pattern.size();
  while (cut > 0 && !paths::isSep(pattern[cut - 1])) cut--;
  std::string dir = pattern.substr(0, cut), file = pattern.substr(cut);
  if (kWindows && cut == 0 && pattern.size() >= 2 && pattern[1] == ':') dir = pattern.substr(0, 2), file = pattern.substr(2);
  if (dir.empty()) {
    dir = ".";
  } else if (!(dir.size() == 1 && paths::isSep(dir[0])) && !(kWindows && dir.size() == 3 && dir[1] == ':')) {
    dir.pop_back();  // drop the trailing separator
  }
  std::vector<std::string> matches;
  if (!paths::hasMeta(dir)) {
    globIn(dir, file, matches);
    return matches;
  }
  if (dir == pattern) return {};
  for (const std::string& d : glob(dir)) globIn(d, file, matches);
  return matches;
}

}  // namespace recomp::base
