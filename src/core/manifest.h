// The embedded game manifest, the install-folder test and game detection.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/error.h"

struct Source {
  std::string Repo;  // owner/name on the code host
  std::string Ref;   // commit, tag or branch
  std::string Dir;   // folder under the build root
};

struct GameSpec {
  std::string Name;
  std::vector<std::string> Files;
  std::string Steam;
  std::vector<std::string> Registry;
};

struct Manifest {
  std::string Title;
  std::string Repo;
  std::string Accent;
  std::map<std::string, std::string> Note;
  GameSpec Game;
  std::vector<Source> Sources;
  std::map<std::string, std::vector<std::string>> Setup;
  std::string Play;

  // The last element of Repo ("." for an empty Repo).
  std::string name() const;
  bool isGame(const std::string& dir) const;
  std::string filesText() const;
  struct Found {
    std::string dir, found;
  };
  Found findGame() const;
};

Error loadManifest(const std::string& bytes, Manifest& m);

// The running system's key in per-system maps.
const char* osName();
// The value under the running system's key, else under "default", else empty.
template <typename V>
V perOS(const std::map<std::string, V>& m) {
  auto it = m.find(osName());
  if (it == m.end()) it = m.find("default");
  return it == m.end() ? V() : it->second;
}

// The last "/"-separated element, trailing slashes ignored; "." when empty.
std::string lastElement(const std::string& repo);
bool hasFile(const std::string& dir, const std::string& spec);
std::vector<std::string> steamLibraries();
// Steam folders to look at when there is no registry to ask.
std::vector<std::string> steamFolders();
// Library paths listed in the text of a libraryfolders.vdf file.
std::vector<std::string> vdfLibraries(const std::string& vdf);
