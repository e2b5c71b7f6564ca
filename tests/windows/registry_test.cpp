// SPDX-License-Identifier: MIT
// Registry values made by the system's own reg tool, read by regValue and
// fed to findGame: what a game's installer leaves behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "game/manifest.h"
#include "base/paths.h"
#include "game/registry.h"
#include "base/win.h"
#include "game/detect.h"
#include "base/text.h"
#include "support/testutil.h"
#include "term/term.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::game;

// A key of its own under HKCU\Software, filled with reg add and removed
// with reg delete at the end.
class Registry : public ::testing::Test {
 protected:
  std::string key = "Software\\tarnwick-test-" + std::to_string(std::random_device()());
  std::string path(const std::string& value) const { return "HKCU\\" + key + "\\" + value; }

  void add(const std::string& value, const char* type, const std::string& data) {
    std::vector<std::string> args = {"add", "HKCU\\" + key};
    if (value.empty()) {
      args.push_back("/ve");
    } else {
      args.insert(args.end(), {"/v", value});
    }
    args.insert(args.end(), {"/t", type, "/d", data, "/f"});
    Error e = term::command("reg", args).run();
    ASSERT_FALSE(e) << "reg add " << value << ": " << e.text();
  }

  void TearDown() override { (void)term::command("reg", {"delete", "HKCU\\" + key, "/f"}).run(); }

  static Manifest manifestWith(std::vector<std::string> registry) {
    Manifest m;
    m.game.name = "Dravenhold";
    m.game.files = {"System/Dravenhold.exe"};
    m.game.registry = std::move(registry);
    return m;
  }
};

TEST_F(Registry, StringValuesAreReadAsTheyAre) {
  add("Plain", "REG_SZ", "D:\\Games\\Dravenhold");
  add("Expand", "REG_EXPAND_SZ", "%ProgramFiles%\\Dravenhold");
  add("Number", "REG_DWORD", "7");
  add("Many", "REG_MULTI_SZ", "a\\0b");
  add("", "REG_SZ", "the default value");
  add("Wide", "REG_SZ", "C:\\Spiele\\Drävenhold \xe6\x97\xa5\xe6\x9c\xac");
  struct Case {
    std::string path, want;
  } cases[] = {
      {path("Plain"), "D:\\Games\\Dravenhold"},
      {path("Expand"), "%ProgramFiles%\\Dravenhold"},  // never expanded
      {path("Number"), ""},
      {path("Many"), ""},
      {path(""), "the default value"},
      {path("Wide"), "C:\\Spiele\\Drävenhold \xe6\x97\xa5\xe6\x9c\xac"},
      {path("Missing"), ""},
      {"HKCU\\" + key + "-missing\\Plain", ""},
      {"hkcu\\" + key + "\\Plain", ""},
      {"HKCR\\" + key + "\\Plain", ""},
      {"HKCU", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(regValue(c.path), c.want) << c.path;
}

TEST_F(Registry, MachineValuesAreRead) {
  wchar_t buf[MAX_PATH];
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string got = regValue("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRoot");
  EXPECT_EQ(toLower(got), toLower(narrow(std::wstring(buf, n))));
}

TEST_F(Registry, FindGameTakesTheFirstValueThatHoldsTheGame) {
  TempDir t;
  std::string empty = t.sub("Empty Folder");
  std::string game = t.sub("Spiele \xe6\x97\xa5\xe6\x9c\xac\\Dravenhold");
  t.file("Spiele \xe6\x97\xa5\xe6\x9c\xac/Dravenhold/System/Dravenhold.exe");
  add("Nothing", "REG_SZ", empty);
  add("Number", "REG_DWORD", "1");
  add("InstallDir", "REG_SZ", game + "\\");  // as installers often write it: a trailing backslash
  add("Later", "REG_SZ", game);

  Manifest m = manifestWith({path("Missing"), path("Nothing"), path("Number"), path("InstallDir"), path("Later")});
  Found f = findGame(m);
  EXPECT_EQ(f.dir, game);
  EXPECT_EQ(f.found, "Found on this computer");

  m = manifestWith({path("Nothing"), path("Missing")});
  f = findGame(m);
  EXPECT_EQ(f.dir, "");
  EXPECT_EQ(f.found, "");
}

}  // namespace
