// SPDX-License-Identifier: MIT
#include "app/app.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/platform.h"
#include "game/state.h"
#include "support/testutil.h"

namespace recomp::app {
namespace {

using namespace base;
using game::encodeState;
using ui::Screen;

// A fresh user: home, configuration and temporary folders in one TempDir.
struct User {
  TempDir t;
  std::string home = t.sub("home"), config = t.sub("config");
#ifdef _WIN32
  ScopedEnv env{{"USERPROFILE", home}, {"APPDATA", config}};
#else
  ScopedEnv env{{"HOME", home}, {"XDG_CONFIG_HOME", config}};
#endif
  std::string statePath() const { return paths::join({config, "tarnwick", "dravenhold-recomp.json"}); }
  std::string buildDir() const { return paths::join({home, "recomp", "dravenhold-recomp"}); }
};

TEST(App, NewAppDefaultsWithoutAStateFile) {
  User u;
  std::unique_ptr<App> a;
  ASSERT_OK(newApp(a));
  EXPECT_EQ(a->stPath, u.statePath());
  EXPECT_EQ(a->st.root, paths::join({u.home, "recomp"}));
  EXPECT_EQ(a->repoDir(), u.buildDir());
  EXPECT_EQ(a->st.built, "");
  EXPECT_EQ(a->screen, Screen::kStart);
  EXPECT_EQ(a->kit.accent, (ui::Color{212, 87, 42, 255}));
  EXPECT_EQ(a->run.progress().lines, std::deque<std::string>{""});
  EXPECT_FALSE(isDir(paths::join({u.config, "tarnwick"})));  // nothing written before a build
  EXPECT_EQ(envValue("TARNWICK"), "1");
}

TEST(App, ABrokenManifestIsAnError) {
  User u;
  std::unique_ptr<App> a;
  Error e = newAppFrom("{\"title\": ", a);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text().rfind("launcher.json: ", 0), 0u) << e.text();
}

TEST(App, GameFolderOrder) {
  User u;
  std::string remembered = u.t.sub("remembered"), inBuild = paths::join({u.buildDir(), "game"});
  u.t.file("remembered/System/Dravenhold.exe");
  u.t.file("home/recomp/dravenhold-recomp/game/System/Dravenhold.exe");
  auto start = [&](const std::string& game) {
    EXPECT_OK(makeDirs(paths::dir(u.statePath())));
    EXPECT_OK(writeFile(u.statePath(), encodeState({paths::join({u.home, "recomp"}), game, "abc"}), 0644));
    std::unique_ptr<App> a;
    EXPECT_OK(newApp(a));
    return a;
  };
  auto a = start(remembered);
  EXPECT_EQ(a->st.game, remembered);
  EXPECT_EQ(a->found, "The folder you chose before");
  EXPECT_EQ(a->st.built, "abc");
  a = start(u.t.sub("not-a-game"));
  EXPECT_EQ(a->st.game, inBuild);
  EXPECT_EQ(a->found, "Already in the build folder");
  ASSERT_OK(removeFile(paths::join({inBuild, "System", "Dravenhold.exe"})));
  a = start(remembered + "-gone");
  EXPECT_EQ(a->st.game, "");  // nothing found: the remembered folder is dropped
  EXPECT_EQ(a->found, "");
}

TEST(App, FindLaunchersAndTheFirstScreen) {
  User u;
  std::string dir = u.buildDir();
  for (const char* name : {"Dravenhold Classic (recomp).cmd", "Dravenhold (recomp).cmd", "Dravenhold (recomp).sh",
                           "Dravenhold Gold (recomp).CMD", "Other (recomp).cmd", "Dravenhold (recomp).command"})
    u.t.file(paths::join({"home/recomp/dravenhold-recomp", name}, false));
  std::unique_ptr<App> a;
  ASSERT_OK(newApp(a));
  auto in = [&](std::vector<std::string> names) {
    for (std::string& n : names) n = paths::join({dir, n});
    return names;
  };
  // "(" sorts before "C"; the glob itself is case-sensitive.
  EXPECT_EQ(a->launchers, kWindows ? in({"Dravenhold (recomp).cmd", "Dravenhold Classic (recomp).cmd"})
                                  : std::vector<std::string>{});
  EXPECT_EQ(a->screen, kWindows ? Screen::kDone : Screen::kStart);

  // The extension test ignores case; each system has its own extensions.
  a->m.play = "Dravenhold*(recomp).*";
  a->findLaunchers();
  EXPECT_EQ(a->launchers,
            kWindows ? in({"Dravenhold (recomp).cmd", "Dravenhold Classic (recomp).cmd", "Dravenhold Gold (recomp).CMD"})
                    : in({"Dravenhold (recomp).command", "Dravenhold (recomp).sh"}));
  a->m.play = "Dravenhold[";
  a->findLaunchers();
  EXPECT_TRUE(a->launchers.empty());
}

TEST(App, SaveReplacesTheStateFileWhole) {
  User u;
  std::unique_ptr<App> a;
  ASSERT_OK(newApp(a));
  a->st = {"/r", "/g", "c0ffee"};
  a->save();
  EXPECT_EQ(slurp(u.statePath()), encodeState(a->st));
  a->st.game = "/other";
  a->save();
  EXPECT_EQ(slurp(u.statePath()), encodeState(a->st));
  // Nothing but the state file is left in its folder.
  std::vector<DirEntry> entries = listDir(paths::dir(u.statePath()));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "dravenhold-recomp.json");
}

TEST(App, AStateFileThatIsAFolderIsIgnored) {
  User u;
  u.t.sub("config/tarnwick/dravenhold-recomp.json");
  std::unique_ptr<App> a;
  ASSERT_OK(newApp(a));
  EXPECT_EQ(a->st.root, paths::join({u.home, "recomp"}));
  EXPECT_EQ(a->screen, Screen::kStart);
}

}  // namespace
}  // namespace recomp::app
