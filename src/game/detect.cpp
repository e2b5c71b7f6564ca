// SPDX-License-Identifier: MIT
#include "game/detect.h"

#include <filesystem>
#include <set>

#include "base/files.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "game/registry.h"

namespace recomp::game {

using namespace base;

// Scans the text for the pattern instead of parsing the format, so a "path" key counts at whatever
// depth it stands. Paths come back in file order, repeats included, and nothing here checks that
// they exist.
std::vector<std::string> vdfLibraries(const std::string& t) {
  // "path", one or more of [\t\n\f\r ], then a quoted value of one or more
  // characters other than a double quote; non-overlapping, leftmost first.
  std::vector<std::string> libs;
  const std::string key = "\"path\"";
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  size_t i = 0;
  while ((i = t.find(key, i)) != std::string::npos) {
    size_t j = i + key.size(), ws = j;
    while (j < t.size() && space(t[j])) j++;
    // Needs at least one blank between key and value; the test below also turns away an empty
    // value.
    if (j > ws && j < t.size() && t[j] == '"') {
      size_t close = t.find('"', j + 1);
      if (close != std::string::npos && close > j + 1) {
        // Backslashes are doubled in the file: D:\\Games there becomes D:\Games here.
        libs.push_back(replaceAll(t.substr(j + 1, close - j - 1), "\\\\", "\\"));
        // Resuming past the closing quote keeps a value from being read as a key: in "path" "path"
        // "x" the one result is path.
        i = close + 1;
        continue;
      }
    }
    i++;
  }
  return libs;
}

std::vector<std::string> steamFolders() {
  // These entries may be empty, missing or the same folder twice; steamLibraries drops the first
  // two kinds.
  if (kWindows) {
    return {regValue("HKCU\\Software\\Valve\\Steam\\SteamPath"),
            regValue("HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam\\InstallPath"), "C:\\Program Files (x86)\\Steam"};
  }
  std::string home = homeDir();
  if (home.empty()) return {};
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const char* rel :
       {".local/share/Steam", ".steam/steam", ".steam/root", ".steam/debian-installation",
        ".var/app/com.valvesoftware.Steam/.local/share/Steam", ".var/app/com.valvesoftware.Steam/data/Steam",
        "snap/steam/common/.local/share/Steam"}) {
    std::string p = paths::join({home, rel});
    std::error_code ec;
    // Resolves links, and fails when the folder does not exist. If .steam/steam links to
    // .local/share/Steam, both resolve to one path and the earlier spelling alone is kept.
    std::filesystem::path real = std::filesystem::canonical(p, ec);
    if (ec) continue;  // not there
    if (!seen.insert(real.string()).second) continue;  // the same folder through a link
    out.push_back(p);
  }
  return out;
}

std::vector<std::string> steamLibraries() {
  std::vector<std::string> libs;
  for (const std::string& folder : steamFolders()) {
    if (folder.empty() || !isDir(folder)) continue;
    libs.push_back(folder);
    std::string vdf;  // an unreadable list counts as absent
    Error e = readFile(paths::join({folder, "steamapps", "libraryfolders.vdf"}), vdf);
    // A missing list is passed over silently and other errors are noted, but the search goes on
    // either way.
    if (e && !e.is(Error::Kind::kNotFound)) noteIgnored("reading Steam's library list", e);
    // Listed libraries are added unchecked and may repeat the Steam folder itself; findGame tests
    // each candidate with isGame, so a repeat costs just another look.
    for (std::string& lib : vdfLibraries(vdf)) libs.push_back(std::move(lib));
  }
  return libs;
}

Found findGame(const Manifest& m) {
  for (const std::string& entry : m.game.registry) {
    std::string dir = regValue(entry);
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    // isGame refuses an empty dir, which is how an absent value moves on to the next entry.
    if (m.isGame(dir)) return {dir, std::string(tr("Found on this computer"))};
  }
  // Without a folder name the join would test steamapps/common itself.
  if (!m.game.steam.empty()) {
    for (const std::string& lib : steamLibraries()) {
      std::string dir = paths::join({lib, "steamapps", "common", m.game.steam});
      if (m.isGame(dir)) return {dir, std::string(tr("Found in your Steam library"))};
    }
  }
  return {};
}

Found locateGame(const Manifest& m, const std::string& remembered, const std::string& buildDir) {
  if (m.isGame(remembered)) return {remembered, std::string(tr("The folder you chose before"))};
  if (std::string inBuild = paths::join({buildDir, "game"}); m.isGame(inBuild)) return {inBuild, std::string(tr("Already in the build folder"))};
  return findGame(m);
}

}  // namespace recomp::game
