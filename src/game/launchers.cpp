// SPDX-License-Identifier: MIT
#include "game/launchers.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "base/files.h"
#include "base/fspath.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"

namespace recomp::game {

using namespace base;

std::string repoDir(const Manifest& m, const std::string& root) { return paths::join({root, m.name()}); }

namespace {

// The entries under dir that match pattern, one element of it per folder
// level. dir is only ever listed, never read as a pattern: a build folder
// named "[Games]" or "a*b" is that folder and no other.
void matchUnder(const std::string& dir, std::string_view pattern, std::vector<std::string>& out) {
  size_t cut = 0;
  while (cut < pattern.size() && !paths::isSep(pattern[cut])) cut++;
  std::string_view element = pattern.substr(0, cut), rest = pattern.substr(cut);
  while (!rest.empty() && paths::isSep(rest[0])) rest.remove_prefix(1);
  if (element.empty()) return;
  for (const DirEntry& e : listDir(dir)) {
    if (!paths::match(element, e.name)) continue;
    std::string p = paths::join({dir, e.name});
    if (rest.empty()) {
      out.push_back(std::move(p));
    } else if (isDir(p)) {
      matchUnder(p, rest, out);
    }
  }
}

}  // namespace

std::vector<std::string> findLaunchers(const Manifest& m, const std::string& root) {
  // The Windows set replaces the other; it is not added to it.
  static const std::vector<std::string> exts =
      kWindows ? std::vector<std::string>{".cmd", ".lnk", ".bat"} : std::vector<std::string>{".sh", ".command"};
  bool bad = false;
  paths::match(m.play, "", &bad);
  if (bad) return {};
  std::vector<std::string> matches, launchers;
  matchUnder(repoDir(m, root), m.play, matches);
  for (std::string& p : matches) {
    std::string e = toLower(paths::ext(p));
    if (std::find(exts.begin(), exts.end(), e) != exts.end()) launchers.push_back(std::move(p));
  }
  std::sort(launchers.begin(), launchers.end());
  return launchers;
}

bool launchersHaveBytes(const std::vector<std::string>& launchers) {
  for (const std::string& l : launchers) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(fsPath(l), ec);
    if (ec || size == 0) return false;
  }
  return true;
}

namespace {

// Why the folder (or the file) at p is not the user's own; "" when it is.
std::string refusal(const std::string& p, bool file) {
  std::string foreign;
  if (Error e = file ? findForeignFile(p, foreign) : findForeignFolder(p, foreign)) return uncheckedFolderText(p, e);
  return foreign.empty() ? "" : foreignFolderText(foreign);
}

}  // namespace

Launchers trustedLaunchers(const Manifest& m, const std::string& root) {
  const std::string repo = repoDir(m, root);
  if (!isDir(repo)) return {};
  for (const std::string& folder : {root, repo})
    if (std::string why = refusal(folder, false); !why.empty()) return {{}, why};
  Launchers out{findLaunchers(m, root), ""};
  for (const std::string& f : out.files)
    if (std::string why = refusal(f, true); !why.empty()) return {{}, why};
  return out;
}

}  // namespace recomp::game
