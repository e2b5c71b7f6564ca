// SPDX-License-Identifier: MIT
// The embedded game manifest: which game this installer serves, where its
// sources are, how to recognise and find its install folder, how to build
// it and what the build leaves. Decoded once at start-up and never changed
// afterwards, so every thread may read it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace recomp::game {

// One further repository to download after the main one.
struct Source {
  std::string repo;  // owner/name on the code host
  std::string ref;   // commit, tag or branch
  std::string dir;   // folder under the build root
};

// How to recognise and find the game.
struct GameSpec {
  std::string name;                   // the game's name in sentences
  std::vector<std::string> files;     // what an install folder must hold
  std::string steam;                  // its folder under steamapps/common
  std::vector<std::string> registry;  // "HKLM\Key\Path\Value" values that may name it
};

// The manifest's own texts in another language; an empty one is the English.
struct Translation {
  std::string title;
  std::string name;                         // the game's name in sentences
  std::map<std::string, std::string> note;  // per system, as the note
  bool operator==(const Translation&) const = default;
};

struct Manifest {
  std::string title;
  std::string repo;
  std::string accent;
  std::map<std::string, std::string> note;  // per system
  GameSpec game;
  std::vector<Source> sources;
  std::map<std::string, std::vector<std::string>> setup;  // per system, program first
  std::string play;  // glob of the launchers, relative to the build folder
  // About the room a first build takes on the disk, in bytes; 0 when not said.
  uint64_t space = 0;
  // By language, as the catalogs name them ("ja", "pt_BR", "zh_TW"):
  // "translations": {"ja": {"title": ..., "name": ..., "note": {"default": ...}}}.
  std::map<std::string, Translation> translations;

  // The last element of repo ("." for an empty repo): names the build
  // folder, the state file, the build logs and the desktop entries.
  std::string name() const;
  // Whether dir is not empty and satisfies every entry of game.files.
  bool isGame(const std::string& dir) const;
  // The required files in words: "a or b and c" (in the language in use).
  std::string filesText() const;
  // The title, the game's name and the notes in the language in use
  // (base::language()), where the manifest has them; else the English.
  const std::string& localTitle() const;
  const std::string& localGameName() const;
  const std::map<std::string, std::string>& localNote() const;

 private:
  const Translation* translation() const;
};

// Decodes the manifest's JSON. Keys it does not know are ignored; a value of
// the wrong type (or a number out of range) is an error naming its key.
Error decodeManifest(const std::string& bytes, Manifest& m);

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
// Whether dir satisfies one entry of game.files.
bool hasFile(const std::string& dir, const std::string& spec);

}  // namespace recomp::game
