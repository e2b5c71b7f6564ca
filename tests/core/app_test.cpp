/*
 * Checks how the launcher's App starts, remembers its choices and finds what it can play. State is
 * encoded as JSON into a file under the user's configuration folder; newApp reads it back, settles
 * the game folder and picks the first screen from the launchers it finds. Tests that build an App
 * first create a User, whose environment variables point at a temporary folder, because newApp
 * takes its paths from them. The remaining tests call the accent parser, the state codec and
 * makeDirs directly.
 */
#include "core/app.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/paths.h"
#include "support/testutil.h"

// The digits, after at most one "#", are read as a hexadecimal number whose low 24 bits are the
// colour, with alpha fixed at 255. So "#fff" is 0x000fff, or {0, 15, 255}, not white. The limit is
// on the value, not on the digit count: "#00000000ff" passes, while "#1ff112233" exceeds 32 bits
// and is rejected.
TEST(App, Accent) {
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {"#d4572a", {212, 87, 42, 255}}, {"d4572a", {212, 87, 42, 255}},   {"", defaultAccent},
      {"#d4572g", defaultAccent},      {"##d4572a", defaultAccent},       {"#ff112233", {17, 34, 51, 255}},
      {"#fff", {0, 15, 255, 255}},     {"#1ff112233", defaultAccent},     {"#-12", defaultAccent},
      {"#0x12", defaultAccent},        {"#00000000ff", {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    // Preset to the default, which the rows with bad input expect to find afterwards.
    Color got = defaultAccent;
    parseAccent(c.text, got);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(App, StateFileBytes) {
  state s{"C:\\Users\\me\\recomp", "D:\\Games\\<Dravenhold> & co", "\"q\"\n\t\x01"};
  EXPECT_EQ(encodeState(s),
            "{\n"
            "  \"root\": \"C:\\\\Users\\\\me\\\\recomp\",\n"
            "  \"game\": \"D:\\\\Games\\\\\\u003cDravenhold\\u003e \\u0026 co\",\n"
            "  \"built\": \"\\\"q\\\"\\n\\t\\u0001\"\n"
            "}");
  state back;
  decodeState(encodeState(s), back);
  EXPECT_EQ(back.Root, s.Root);
  EXPECT_EQ(back.Game, s.Game);
  EXPECT_EQ(back.Built, s.Built);
}

// Decoding lays the file over the state already there. A known key with a string value replaces
// its field; a wrong type, null or an unknown key is passed over by itself. A syntax error
// discards everything, even a "root" that came before it.
TEST(App, StateRestoreRules) {
  struct Case {
    const char* file;
    state want;
  } cases[] = {
      {R"({"root": "/r"})", {"/r", "g0", "b0"}},
      {R"({"root": 5, "game": "/g", "extra": 1})", {"r0", "/g", "b0"}},
      {R"({"root": "/r")", {"r0", "g0", "b0"}},  // not valid JSON: ignored as a whole
      {R"(["x"])", {"r0", "g0", "b0"}},
      {R"({"built": null})", {"r0", "g0", "b0"}},
  };
  for (const Case& c : cases) {
    state s{"r0", "g0", "b0"};
    decodeState(c.file, s);
    EXPECT_EQ(s.Root, c.want.Root) << c.file;
    EXPECT_EQ(s.Game, c.want.Game) << c.file;
    EXPECT_EQ(s.Built, c.want.Built) << c.file;
  }
}

// A fresh user: home, configuration and temporary folders in one TempDir.
struct User {
  // Order matters: the folders are created inside t, and env is built from their paths. In
  // reverse, the environment is restored before the folder goes.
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
  // An Error tests true when it holds a failure, so false means success.
  ASSERT_FALSE(newApp(a));
  EXPECT_EQ(a->stPath, u.statePath());
  EXPECT_EQ(a->st.Root, paths::join({u.home, "recomp"}));
  EXPECT_EQ(a->repoDir(), u.buildDir());
  EXPECT_EQ(a->st.Built, "");
  EXPECT_EQ(a->scr, scStart);
  EXPECT_EQ(a->accent, (Color{212, 87, 42, 255}));
  EXPECT_EQ(a->lines, std::deque<std::string>{""});
  EXPECT_FALSE(isDir(paths::join({u.config, "tarnwick"})));  // nothing written before a build
  EXPECT_EQ(envValue("TARNWICK"), "1");
}

TEST(App, ABrokenManifestIsAnError) {
  User u;
  std::unique_ptr<App> a;
  Error e = newAppFrom("{\"title\": ", a);
  ASSERT_TRUE(e);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(e.text().rfind("launcher.json: ", 0), 0u) << e.text();
}

// A folder counts as the game only if it holds System/Dravenhold.exe. The remembered folder is
// tried first, then "game" inside the build folder; if neither qualifies, the field is emptied.
TEST(App, GameFolderOrder) {
  User u;
  std::string remembered = u.t.sub("remembered"), inBuild = paths::join({u.buildDir(), "game"});
  u.t.file("remembered/System/Dravenhold.exe");
  u.t.file("home/recomp/dravenhold-recomp/game/System/Dravenhold.exe");
  // Each call rewrites the state file and builds a new App from it, as a restart would.
  auto start = [&](const std::string& game) {
    (void)makeDirs(paths::dir(u.statePath()));
    (void)writeFile(u.statePath(), encodeState({paths::join({u.home, "recomp"}), game, "abc"}), 0644);
    std::unique_ptr<App> a;
    EXPECT_FALSE(newApp(a));
    return a;
  };
  auto a = start(remembered);
  EXPECT_EQ(a->st.Game, remembered);
  EXPECT_EQ(a->found, "The folder you chose before");
  EXPECT_EQ(a->st.Built, "abc");
  a = start(u.t.sub("not-a-game"));
  EXPECT_EQ(a->st.Game, inBuild);
  EXPECT_EQ(a->found, "Already in the build folder");
  // Takes away the fallback too, so the next start finds nothing.
  removeFile(paths::join({inBuild, "System", "Dravenhold.exe"}));
  a = start(remembered + "-gone");
  EXPECT_EQ(a->st.Game, "");  // nothing found: the remembered folder is dropped
  EXPECT_EQ(a->found, "");
}

TEST(App, FindLaunchersAndTheFirstScreen) {
  User u;
  std::string dir = u.buildDir();
  // Created out of order, so the sorted lists below cannot come from creation order.
  for (const char* name : {"Dravenhold Classic (recomp).cmd", "Dravenhold (recomp).cmd", "Dravenhold (recomp).sh",
                           "Dravenhold Gold (recomp).CMD", "Other (recomp).cmd", "Dravenhold (recomp).command"})
    u.t.file(paths::join({"home/recomp/dravenhold-recomp", name}, false));
  std::unique_ptr<App> a;
  ASSERT_FALSE(newApp(a));
  auto in = [&](std::vector<std::string> names) {
    for (std::string& n : names) n = paths::join({dir, n});
    return names;
  };
  // "(" sorts before "C"; the glob itself is case-sensitive.
  EXPECT_EQ(a->launchers, windows ? in({"Dravenhold (recomp).cmd", "Dravenhold Classic (recomp).cmd"})
                                  : std::vector<std::string>{});
  // A launcher present at start-up leads straight to scDone.
  EXPECT_EQ(a->scr, windows ? scDone : scStart);

  // The extension test ignores case; each system has its own extensions.
  a->m.Play = "Dravenhold*(recomp).*";
  // The list is not recomputed when the pattern changes, so the search has to run again.
  a->findLaunchers();
  EXPECT_EQ(a->launchers,
            windows ? in({"Dravenhold (recomp).cmd", "Dravenhold Classic (recomp).cmd", "Dravenhold Gold (recomp).CMD"})
                    : in({"Dravenhold (recomp).command", "Dravenhold (recomp).sh"}));
  // An unclosed "[" is a malformed pattern: it must clear the earlier list, not leave it standing.
  a->m.Play = "Dravenhold[";
  a->findLaunchers();
  EXPECT_TRUE(a->launchers.empty());
}

TEST(App, SaveReplacesTheStateFileWhole) {
  User u;
  std::unique_ptr<App> a;
  ASSERT_FALSE(newApp(a));
  a->st = {"/r", "/g", "c0ffee"};
  // The state folder does not exist yet, so this first save has to create it; the second one
  // replaces an existing file.
  a->save();
  EXPECT_EQ(slurp(u.statePath()), encodeState(a->st));
  a->st.Game = "/other";
  a->save();
  EXPECT_EQ(slurp(u.statePath()), encodeState(a->st));
  // Nothing but the state file is left in its folder.
  std::vector<DirEntry> entries = listDir(paths::dir(u.statePath()));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "dravenhold-recomp.json");
}

#ifndef _WIN32
#include <sys/stat.h>

TEST(App, FoldersAreMade0755) {
  TempDir t;
  // With this mask, folders requested as 0777 would come out as 0775, so the test fails unless
  // makeDirs keeps group write off. The mask belongs to the whole process and is put back before
  // any assertion can leave the test.
  mode_t old = ::umask(002);
  Error e = makeDirs(t.path() + "/a/b/c");
  ::umask(old);
  ASSERT_FALSE(e);
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) {
    struct stat st;
    ASSERT_EQ(::stat((t.path() + d).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << d;
  }
  t.file("f", "x");
  // "f" is a regular file, so nothing can be created below it.
  EXPECT_TRUE(makeDirs(t.path() + "/f/g"));
}
#endif
