// SPDX-License-Identifier: MIT
// Which folders a program is looked for in: the PATH entries that count,
// and on Windows the system's own programs by their full paths, whatever
// PATH or the current folder hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "child.h"
#include "base/files.h"
#include "base/paths.h"
#include "support/testutil.h"
#include "term/term.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::term;

TEST(PathEntryCounts, OnlyAbsoluteFolders) {
  const struct {
    std::string_view entry;
    bool posix, windows;
  } cases[] = {
      {"", false, false},
      {".", false, false},
      {"bin", false, false},
      {"./bin", false, false},
      {"../tools", false, false},
      {"/usr/bin", true, false},
      {"C:\\Windows\\System32", false, true},
      {"C:/tools", false, true},
      {"C:tools", false, false},
      {"\\tools", false, false},
      {"\\\\server\\share\\bin", false, true},
      {"C:", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathEntryCounts(c.entry, false), c.posix) << c.entry;
    EXPECT_EQ(pathEntryCounts(c.entry, true), c.windows) << c.entry;
  }
}

#ifdef _WIN32

// In the current folder for the scope, then back.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : back_(std::filesystem::current_path().string()) {
    EXPECT_TRUE(SetCurrentDirectoryW(widen(dir).c_str())) << dir;
  }
  ~InFolder() { SetCurrentDirectoryW(widen(back_).c_str()); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::string back_;
};

// A program planted in the current folder, or in a folder that a relative
// or empty PATH entry names from there, is never found; one in an absolute
// entry is.
TEST(LookPath, SkipsEntriesThatNameTheCurrentFolder) {
  TempDir t;
  const std::string cwd = t.sub("Downloads"), tools = t.sub("tools");
  for (const char* planted : {"Downloads/setup.exe", "Downloads/bin/setup.exe", "Downloads/setup.cmd", "setup.exe"})
    t.file(planted, "x");
  t.file("tools/tool.exe", "x");
  InFolder in(cwd);
  ScopedEnv env({{"PATH", ".;bin;;..;.\\bin;" + tools}, {"PATHEXT", ".COM;.EXE;.CMD"}});
  std::string full;
  EXPECT_EQ(lookPath("setup", full).text(), "exec: \"setup\": executable file not found in %PATH%");
  EXPECT_EQ(full, "");
  EXPECT_OK(lookPath("tool", full));
  EXPECT_EQ(full, paths::join({tools, "tool.exe"}));
  // The same folders through the drive's current folder ("C:bin") and the
  // drive's root ("\\...\\Downloads").
  ASSERT_EQ(cwd.substr(1, 2), ":\\");
  ScopedEnv drive({{"PATH", cwd.substr(0, 2) + "bin;" + cwd.substr(2)}});
  EXPECT_TRUE(lookPath("setup", full).is(Error::Kind::kNotFound)) << full;
}

TEST(SystemProgram, IsInTheSystemFolder) {
  const std::string system = systemFolder();
  EXPECT_TRUE(paths::isAbs(system)) << system;
  EXPECT_EQ(systemCmd(), paths::join({system, "cmd.exe"}));
  for (const char* program : {"cmd.exe", "taskkill.exe", kPowerShell}) {
    EXPECT_EQ(systemProgram(program), paths::join({system, program}));
    EXPECT_TRUE(fileExists(systemProgram(program))) << program;
  }
}

// A taskkill first on PATH or in the current folder never runs; the tree
// ends all the same.
TEST(KillTree, UsesTheSystemsTaskkill) {
  TempDir t;
  const std::string marker = "@echo ran> \"%~dp0ran\"\r\n";
  t.file("bin/taskkill.cmd", marker);
  t.file("cwd/taskkill.cmd", marker);
  t.file("cwd/taskkill.bat", marker);
  ScopedEnv env({{"PATH", t.sub("bin") + ";" + envValue("PATH").value_or("")}});
  InFolder in(t.sub("cwd"));
  std::unique_ptr<Child> c;
  ASSERT_OK(command(childProgram(), {"sleep", "60000"}).start(c));
  killTree(c->pid);
  EXPECT_TRUE(c->wait()) << "the child was not killed";
  EXPECT_EQ(slurp(paths::join({t.path(), "bin", "ran"})) + slurp(paths::join({t.path(), "cwd", "ran"})), "");
}

#endif

}  // namespace
