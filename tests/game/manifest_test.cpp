// SPDX-License-Identifier: MIT
#include "game/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/lang.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "game/detect.h"
#include "game/registry.h"
#include "support/testutil.h"

using namespace recomp;
using namespace recomp::base;
using namespace recomp::game;

TEST(Manifest, EmbeddedDecodes) {
  Manifest m;
  ASSERT_OK(decodeManifest(slurp(SOURCE_DIR "/game/launcher.json"), m));
  EXPECT_EQ(m.title, "Dravenhold");
  EXPECT_EQ(m.name(), "dravenhold-recomp");
  EXPECT_EQ(m.game.files, std::vector<std::string>{"System/Dravenhold.exe"});
  EXPECT_TRUE(m.game.registry.empty());
  ASSERT_EQ(m.sources.size(), 1u);
  EXPECT_EQ(m.sources[0].dir, "tools");
  EXPECT_EQ(m.sources[0].ref.size(), 40u);
  EXPECT_EQ(perOS(m.setup).at(5), "tools\\setup.ps1");
  EXPECT_EQ(m.play, "Dravenhold*(recomp).cmd");
  EXPECT_NE(perOS(m.note).find("40 to 80 minutes"), std::string::npos);
  EXPECT_EQ(m.space, 3221225472u) << "the note's 3 GB";
  // Its note in every language of the catalogs.
  for (const std::string& lang : catalogLanguages()) {
    ASSERT_EQ(m.translations.count(lang), 1u) << lang;
    EXPECT_FALSE(perOS(m.translations[lang].note).empty()) << lang;
  }
  EXPECT_EQ(m.translations.size(), catalogLanguages().size());
}

// The manifest's texts in the language in use: the translation's where it
// has one (the language whole, then alone, then another region), else the
// English; a manifest without translations reads as before.
TEST(Manifest, TextsInTheLanguageInUse) {
  Manifest m;
  ASSERT_OK(decodeManifest(R"({"title": "Skarncliff", "note": {"default": "English", "windows": "English on Windows"},
    "game": {"name": "Skarncliff"},
    "translations": {"ja": {"title": "スカーンクリフ", "name": "スカーンクリフ", "note": {"default": "日本語"}},
                     "pt": {"note": {"default": "Português"}},
                     "zh_TW": {"title": "斯卡恩崖"}}})",
                           m));
  struct Case {
    const char* lang;
    const char* title;
    const char* name;
    const char* note;
  } cases[] = {
      {"", "Skarncliff", "Skarncliff", "English"},
      {"ja", "スカーンクリフ", "スカーンクリフ", "日本語"},
      {"pt_BR", "Skarncliff", "Skarncliff", "Português"},  // the language alone
      {"zh_CN", "斯卡恩崖", "Skarncliff", "English"},    // another region; no note there
      {"de", "Skarncliff", "Skarncliff", "English"},
  };
  for (const Case& c : cases) {
    useLanguage(c.lang);
    EXPECT_EQ(m.localTitle(), c.title) << c.lang;
    EXPECT_EQ(m.localGameName(), c.name) << c.lang;
    EXPECT_EQ(m.localNote().at("default"), c.note) << c.lang;
  }
  useLanguage("de");
  EXPECT_EQ(m.filesText(), "");
  m.game.files = {"a.exe|b.exe", "c.dat"};
  EXPECT_EQ(m.filesText(), "a.exe oder b.exe und c.dat");
  useLanguage("");
}

TEST(Manifest, DecodeErrorsAndLenientKeys) {
  struct Case {
    const char* json;
    bool fails;
  } cases[] = {
      {"{", true},
      {"[1]", true},
      {R"({"title": 5})", true},
      {R"({"game": {"files": "a.exe"}})", true},
      {R"({"setup": {"default": [1]}})", true},
      {R"({"sources": [{"repo": true}]})", true},
      {R"({"note": {"default": 3}})", true},
      {R"({"translations": []})", true},
      {R"({"translations": {"ja": "x"}})", true},
      {R"({"translations": {"ja": {"title": 1}}})", true},
      {R"({"translations": {"ja": {"note": {"default": 1}}}})", true},
      {R"({"translations": {"ja": {"note": []}}})", true},
      {R"({"translations": {"ja": {}, "de": {"title": "T", "unknown": 1}}})", false},
      {R"({"title": "x", "n": 1e400})", true},  // a number out of range
      {R"({"space": -1})", true},
      {R"({"space": 3.5e9})", true},
      {R"({"space": "3 GB"})", true},
      {R"({"space": 18446744073709551615})", false},
      {R"({"space": null})", false},
      {R"({"title": "T", "extra": [1, 2], "game": {"unknown": 1}})", false},
      {R"({"title": null})", false},
      {"{}", false},
  };
  for (const Case& c : cases) {
    Manifest m;
    EXPECT_EQ(bool(decodeManifest(c.json, m)), c.fails) << c.json;
  }
  Manifest m;
  Error e = decodeManifest(R"({"title": 5})", m);
  EXPECT_NE(e.text().find("title"), std::string::npos) << e.text();
  e = decodeManifest(R"({"space": -1})", m);
  EXPECT_EQ(e.text(), "\"space\" must be a whole number of bytes, not number");
  ASSERT_OK(decodeManifest(R"({"space": 3221225472})", m));
  EXPECT_EQ(m.space, 3221225472u);
  ASSERT_OK(decodeManifest("{}", m));
  EXPECT_EQ(m.space, 0u) << "not said";
}

TEST(Manifest, NameIsTheLastElement) {
  EXPECT_EQ(lastElement("qorvane/dravenhold-recomp"), "dravenhold-recomp");
  EXPECT_EQ(lastElement("owner/name//"), "name");
  EXPECT_EQ(lastElement("solo"), "solo");
  EXPECT_EQ(lastElement(""), ".");
}

TEST(Manifest, FilesText) {
  struct Case {
    std::vector<std::string> files;
    const char* want;
  } cases[] = {
      {{"System/Dravenhold.exe"}, "System/Dravenhold.exe"},
      {{"a.exe|A.EXE|b.exe", "c.dat"}, "a.exe or b.exe and c.dat"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    Manifest m;
    m.game.files = c.files;
    EXPECT_EQ(m.filesText(), c.want);
  }
}

TEST(Manifest, PerOSPrefersTheRunningSystem) {
  std::map<std::string, std::string> both{{"default", "d"}, {osName(), "mine"}}, fallback{{"default", "d"}},
      other{{"plan9", "x"}};
  EXPECT_EQ(perOS(both), "mine");
  EXPECT_EQ(perOS(fallback), "d");
  EXPECT_EQ(perOS(other), "");
  EXPECT_EQ(std::string(osName()), kWindows ? "windows" : "linux");
}

TEST(Manifest, HasFileAndIsGame) {
  TempDir t;
  std::string game = t.sub("game");
  t.file("game/System/Dravenhold.exe");
  t.file("game/GAME.EXE");
  t.sub("game/x.dat");  // a folder, not a file
  t.sub("game/folder.exe/inner");
  std::string other = t.sub("other");
  t.sub("other/System/Dravenhold.exe");  // a folder with the file's name
  struct Case {
    std::string dir, spec;
    bool want;
  } cases[] = {
      {game, "System/Dravenhold.exe", true},
      {game, "System\\Dravenhold.exe", kWindows},  // either separator on Windows
      {game, "system/dravenhold.EXE", kWindows},   // the file system's case rules
      {game, "*.exe", true},                       // GAME.EXE: globs ignore case
      {game, "folder.exe", false},
      {game, "x.dat", false},
      {game, "*.dat", false},  // only a folder matches
      {game, "System/*.exe", false},  // patterns do not reach into subfolders
      {game, "a.exe|GAME.EXE", true},
      {game, "a.exe||GAME.EXE", true},
      {game, "a.exe||b.exe", false},
      {game, "[", false},  // malformed
      {other, "System/Dravenhold.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasFile(c.dir, c.spec), c.want) << c.dir << " " << c.spec;

  Manifest m;
  EXPECT_FALSE(m.isGame(""));   // even with no files listed
  EXPECT_TRUE(m.isGame(other));  // every non-empty folder
  m.game.files = {"System/Dravenhold.exe", "*.exe"};
  EXPECT_TRUE(m.isGame(game));
  m.game.files = {"System/Dravenhold.exe", "missing.dat"};
  EXPECT_FALSE(m.isGame(game));
}

TEST(Manifest, RegistryPaths) {
  struct Case {
    const char* path;
    bool ok;
    const char *root, *key, *value;
  } cases[] = {
      {"HKLM\\SOFTWARE\\Vendor\\Game\\InstallDir", true, "HKLM", "SOFTWARE\\Vendor\\Game", "InstallDir"},
      {"HKCU\\Key\\", true, "HKCU", "Key", ""},
      {"HKCU\\Value", true, "HKCU", "", "Value"},
      {"hklm\\Key\\V", false, "hklm", "Key", "V"},
      {"HKCR\\Key\\V", false, "HKCR", "Key", "V"},
      {"HKLM", false, "", "", ""},
  };
  for (const Case& c : cases) {
    RegPath p = splitRegPath(c.path);
    EXPECT_EQ(p.ok, c.ok) << c.path;
    if (p.ok) {
      EXPECT_EQ(p.root, c.root);
      EXPECT_EQ(p.key, c.key);
      EXPECT_EQ(p.value, c.value);
    }
  }
  if (!kWindows) {
    EXPECT_EQ(regValue("HKCU\\Software\\Valve\\Steam\\SteamPath"), "");
  }
}

TEST(Manifest, VdfLibraries) {
  std::string vdf = slurp(SOURCE_DIR "/tests/fixtures/steam/libraryfolders-windows.vdf");
  ASSERT_FALSE(vdf.empty());
  EXPECT_EQ(vdfLibraries(vdf), (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"}));
  EXPECT_EQ(vdfLibraries("\"path\"\"x\" \"path\" \"\" \"path\"\t\"ok\""), std::vector<std::string>{"ok"});
}

#ifndef _WIN32
// A Steam install as Linux has it: the folder, a link to it, and a second library.
struct SteamHome {
  TempDir t;
  std::string steam, library;
  SteamHome() {
    steam = t.sub("home/.local/share/Steam");
    library = t.sub("games/SteamLibrary");
    std::string vdf = slurp(SOURCE_DIR "/tests/fixtures/steam/libraryfolders.vdf");
    vdf = replaceAll(replaceAll(vdf, "@STEAM@", steam), "@LIBRARY@", library);
    t.file("home/.local/share/Steam/steamapps/libraryfolders.vdf", vdf);
    t.sub("home/.steam");
    std::filesystem::create_directory_symlink(steam, t.path() + "/home/.steam/steam");
  }
};

TEST(Manifest, SteamLibrariesOnLinux) {
  SteamHome h;
  ScopedEnv env{{"HOME", h.t.path() + "/home"}};
  // The link reaches the same folder and counts once; the list repeats it.
  EXPECT_EQ(steamLibraries(), (std::vector<std::string>{h.steam, h.steam, h.library}));
}

TEST(Manifest, AnUnreadableLibraryListCountsAsAbsentAndIsLogged) {
  TempDir t;
  std::string steam = t.sub("home/.local/share/Steam");
  t.sub("home/.local/share/Steam/steamapps/libraryfolders.vdf");  // a folder in its place
  ScopedEnv env{{"HOME", t.path() + "/home"}, {"XDG_CONFIG_HOME", t.path()}};
  EXPECT_EQ(steamLibraries(), std::vector<std::string>{steam});
  EXPECT_NE(slurp(base::logPath()).find(" ignored: reading Steam's library list: "), std::string::npos);
}

TEST(Manifest, FindGameInASteamLibrary) {
  SteamHome h;
  ScopedEnv env{{"HOME", h.t.path() + "/home"}};
  Manifest m;
  ASSERT_OK(decodeManifest(slurp(SOURCE_DIR "/game/launcher.json"), m));
  EXPECT_EQ(findGame(m).dir, "");
  h.t.file("games/SteamLibrary/steamapps/common/Dravenhold/System/Dravenhold.exe");
  Found f = findGame(m);
  EXPECT_EQ(f.dir, h.library + "/steamapps/common/Dravenhold");
  EXPECT_EQ(f.found, "Found in your Steam library");
  m.game.steam = "";  // no Steam search at all
  EXPECT_EQ(findGame(m).dir, "");
}
#endif
