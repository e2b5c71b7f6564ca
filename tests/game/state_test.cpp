// SPDX-License-Identifier: MIT
#include "game/state.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::game;

TEST(State, FileBytes) {
  State s{"C:\\Users\\me\\recomp", "D:\\Games\\<Dravenhold> & co", "\"q\"\n\t\x01"};
  EXPECT_EQ(encodeState(s),
            "{\n"
            "  \"root\": \"C:\\\\Users\\\\me\\\\recomp\",\n"
            "  \"game\": \"D:\\\\Games\\\\\\u003cDravenhold\\u003e \\u0026 co\",\n"
            "  \"built\": \"\\\"q\\\"\\n\\t\\u0001\"\n"
            "}");
  State back;
  decodeState(encodeState(s), back);
  EXPECT_EQ(back.root, s.root);
  EXPECT_EQ(back.game, s.game);
  EXPECT_EQ(back.built, s.built);
}

// The shortcuts made come last, only when there are some: a state without
// them has the bytes it always had, and older files read as having none.
TEST(State, ShortcutsComeLastAndOnlyWhenThereAreSome) {
  State s{"/r", "/g", "b", {"/h/.local/share/applications/d-d.desktop", "C:\\Users\\me\\Desktop\\D.lnk"}};
  EXPECT_EQ(encodeState(s),
            "{\n"
            "  \"root\": \"/r\",\n"
            "  \"game\": \"/g\",\n"
            "  \"built\": \"b\",\n"
            "  \"shortcuts\": [\n"
            "    \"/h/.local/share/applications/d-d.desktop\",\n"
            "    \"C:\\\\Users\\\\me\\\\Desktop\\\\D.lnk\"\n"
            "  ]\n"
            "}");
  State back;
  decodeState(encodeState(s), back);
  EXPECT_EQ(back.shortcuts, s.shortcuts);
  EXPECT_EQ(encodeState({"/r", "/g", "b", {}}), "{\n  \"root\": \"/r\",\n  \"game\": \"/g\",\n  \"built\": \"b\"\n}");

  struct Case {
    const char* file;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"root": "/r"})", {"kept"}},                      // an older file
      {R"({"shortcuts": "/a"})", {"kept"}},                 // not a list
      {R"({"shortcuts": ["/a", 5, null, "/b"]})", {"/a", "/b"}},
      {R"({"shortcuts": []})", {}},
  };
  for (const Case& c : cases) {
    State d{"r0", "g0", "b0", {"kept"}};
    decodeState(c.file, d);
    EXPECT_EQ(d.shortcuts, c.want) << c.file;
  }
}

TEST(State, RestoreRules) {
  struct Case {
    const char* file;
    State want;
  } cases[] = {
      {R"({"root": "/r"})", {"/r", "g0", "b0"}},
      {R"({"root": 5, "game": "/g", "extra": 1})", {"r0", "/g", "b0"}},
      {R"({"root": "/r")", {"r0", "g0", "b0"}},  // not valid JSON: ignored as a whole
      {R"(["x"])", {"r0", "g0", "b0"}},
      {R"({"built": null})", {"r0", "g0", "b0"}},
  };
  for (const Case& c : cases) {
    State s{"r0", "g0", "b0"};
    decodeState(c.file, s);
    EXPECT_EQ(s.root, c.want.root) << c.file;
    EXPECT_EQ(s.game, c.want.game) << c.file;
    EXPECT_EQ(s.built, c.want.built) << c.file;
  }
}

// A value longer than Windows' own path limit is no folder of ours, and
// would only slow every frame that shows it: it counts as absent. The
// limit counts characters, not bytes.
TEST(State, ValuesLongerThanAnyPathAreAbsent) {
  const std::string most = "/" + std::string(32766, 'a'), one = "\u00e9";  // 2 bytes, 1 character
  std::string wide = "/";
  for (int i = 0; i < 32766; i++) wide += one;
  struct Case {
    const char* what;
    std::string value;
    bool kept;
  } cases[] = {
      {"32 767 characters", most, true},
      {"32 768", most + "a", false},
      {"32 767 characters of two bytes each", wide, true},
      {"one more", wide + one, false},
      {"a megabyte", "/" + std::string(1 << 20, 'a'), false},
  };
  for (const Case& c : cases) {
    State s{"r0", "g0", "b0"};
    decodeState(encodeState({c.value, c.value, c.value}), s);
    EXPECT_EQ(s.root == c.value && s.game == c.value && s.built == c.value, c.kept) << c.what;
    if (!c.kept) {
      EXPECT_EQ(s.root + s.game + s.built, "r0g0b0") << c.what;
    }
  }
}

TEST(State, LoadKeepsTheDefaultRootForAnEmptyOrRelativeOne) {
  TempDir t;
  ScopedEnv env{{"HOME", t.path()}, {"USERPROFILE", t.path()}};
  const std::string file = t.path() + "/state.json";
  const std::string absolute = base::paths::join({t.path(), "elsewhere"});
  struct Case {
    const char* name;
    std::string root, want;
  } cases[] = {
      {"empty", "", defaultRoot()},
      {"relative", "builds", defaultRoot()},
      {"dot", ".", defaultRoot()},
      {"absolute", absolute, absolute},
  };
  for (const Case& c : cases) {
    ASSERT_OK(base::writeFile(file, encodeState({c.root, "g", "b"}), 0644));
    State s = loadState(file);
    EXPECT_EQ(s.root, c.want) << c.name;
    EXPECT_EQ(s.game, "g") << c.name;
  }
}

// A missing state file is the first start; one that is there but cannot be
// read counts as absent too, and the diagnostic log says why.
TEST(State, AMissingOrUnreadableStateFileCountsAsAbsent) {
  TempDir t;
  ScopedEnv env{{"HOME", t.path()}, {"USERPROFILE", t.path()}, {"XDG_CONFIG_HOME", t.path()}, {"APPDATA", t.path()}};
  std::string path = base::paths::join({t.path(), "state.json"});
  State s = loadState(path);
  EXPECT_EQ(s.root, defaultRoot());
  EXPECT_FALSE(base::fileExists(base::logPath()));

  t.sub("state.json");  // a folder in its place
  s = loadState(path);
  EXPECT_EQ(s.root, defaultRoot());
  EXPECT_EQ(s.game, "");
  EXPECT_NE(slurp(base::logPath()).find(" ignored: reading the state file: "), std::string::npos);
}

TEST(State, SaveReplacesTheFileWhole) {
  TempDir t;
  const std::string dir = t.sub("config/tarnwick"), path = dir + "/dravenhold-recomp.json";
  State s{"/r", "/g", "c0ffee"};
  ASSERT_OK(saveState(path, s));
  EXPECT_EQ(slurp(path), encodeState(s));
  s.game = "/other";
  ASSERT_OK(saveState(path, s));
  EXPECT_EQ(slurp(path), encodeState(s));
  // Nothing but the state file is left in its folder.
  std::vector<base::DirEntry> entries = base::listDir(dir);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "dravenhold-recomp.json");
}

}  // namespace
