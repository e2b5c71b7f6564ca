// SPDX-License-Identifier: MIT
#include "app/app.h"

#include <gtest/gtest.h>

#include "app/embedded.h"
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
  EXPECT_EQ(a->statePath(), u.statePath());
  EXPECT_EQ(a->flow().state().root, paths::join({u.home, "recomp"}));
  EXPECT_EQ(a->flow().repoDir(), u.buildDir());
  EXPECT_EQ(a->flow().state().built, "");
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_EQ(a->kit().accent, (ui::Color{212, 87, 42, 255}));
  EXPECT_EQ(a->buildRun().progress().lines, std::deque<std::string>{""});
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
  EXPECT_EQ(a->flow().state().game, remembered);
  EXPECT_EQ(a->flow().found(), "The folder you chose before");
  EXPECT_TRUE(a->flow().gameValid());
  EXPECT_EQ(a->flow().state().built, "abc");
  a = start(u.t.sub("not-a-game"));
  EXPECT_EQ(a->flow().state().game, inBuild);
  EXPECT_EQ(a->flow().found(), "Already in the build folder");
  ASSERT_OK(removeFile(paths::join({inBuild, "System", "Dravenhold.exe"})));
  a = start(remembered + "-gone");
  EXPECT_EQ(a->flow().state().game, "");  // nothing found: the remembered folder is dropped
  EXPECT_EQ(a->flow().found(), "");
  EXPECT_FALSE(a->flow().gameValid());
}

// A manifest whose launchers are found by the given pattern.
std::string withPlay(const std::string& play) {
  std::string json(embeddedManifest().text());
  const size_t at = json.rfind("\"play\"");
  EXPECT_NE(at, std::string::npos);
  const size_t open = json.find('"', json.find(':', at)), close = json.find('"', open + 1);
  return json.replace(open + 1, close - open - 1, play);
}

TEST(App, FindLaunchersAndTheFirstScreen) {
  User u;
  std::string dir = u.buildDir();
  for (const char* name : {"Dravenhold Classic (recomp).cmd", "Dravenhold (recomp).cmd", "Dravenhold (recomp).sh",
                           "Dravenhold Gold (recomp).CMD", "Other (recomp).cmd", "Dravenhold (recomp).command"})
    u.t.file(paths::join({"home/recomp/dravenhold-recomp", name}, false), "play\n");
  auto in = [&](std::vector<std::string> names) {
    for (std::string& n : names) n = paths::join({dir, n});
    return names;
  };
  struct Case {
    const char* name;
    std::string play;  // empty: the embedded manifest's
    std::vector<std::string> launchers;
  } cases[] = {
      // "(" sorts before "C"; the glob itself is case-sensitive.
      {"the embedded pattern", "",
       kWindows ? in({"Dravenhold (recomp).cmd", "Dravenhold Classic (recomp).cmd"}) : std::vector<std::string>{}},
      // The extension test ignores case; each system has its own extensions.
      {"every extension", "Dravenhold*(recomp).*",
       kWindows ? in({"Dravenhold (recomp).cmd", "Dravenhold Classic (recomp).cmd", "Dravenhold Gold (recomp).CMD"})
                : in({"Dravenhold (recomp).command", "Dravenhold (recomp).sh"})},
      {"a broken pattern", "Dravenhold[", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<App> a;
    ASSERT_OK(c.play.empty() ? newApp(a) : newAppFrom(withPlay(c.play), a));
    EXPECT_EQ(a->flow().launchers(), c.launchers);
    EXPECT_EQ(a->flow().screen(), c.launchers.empty() ? Screen::kStart : Screen::kDone);
  }
  // A launcher without bytes: what a power cut leaves of a build.
  const char* emptied = kWindows ? "Dravenhold Gold (recomp).CMD" : "Dravenhold (recomp).sh";
  u.t.file(paths::join({"home/recomp/dravenhold-recomp", emptied}, false));
  std::unique_ptr<App> a;
  ASSERT_OK(newAppFrom(withPlay("Dravenhold*(recomp).*"), a));
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_EQ(a->flow().message(), kInterruptedMessage);
}

TEST(App, AStateFileThatIsAFolderIsIgnored) {
  User u;
  u.t.sub("config/tarnwick/dravenhold-recomp.json");
  std::unique_ptr<App> a;
  ASSERT_OK(newApp(a));
  EXPECT_EQ(a->flow().state().root, paths::join({u.home, "recomp"}));
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
}

}  // namespace
}  // namespace recomp::app
