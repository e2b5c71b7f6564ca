// SPDX-License-Identifier: MIT
// -remove -yes through the real program, with no window: its exit status
// and what it says, for a removal that finishes, one that is refused and
// one that stops half-way (then finished by a second run), and in the
// user's language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "game/state.h"
#include "support/stuck.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#ifdef INSTALLER_EXE
namespace {

using namespace recomp;
using namespace recomp::base;

// Each test starts the built installer as a process of its own, against a home, config and cache
// folder inside a temporary one, and judges it by exit status, output and what is left on disk.
class RemoveFlag : public ::testing::Test {
 protected:
  TempDir t;
  // These members are initialised in the order they are declared: t has to come first, then home,
  // root and repo, each built from the one before.
  std::string home = t.sub("home"), config = t.sub("config"), cache = t.sub("cache");
  std::string root = paths::join({home, "recomp"});
  std::string repo = paths::join({root, "dravenhold-recomp"});
  // Overwritten by each run(), with the white space at both ends trimmed, so a test can compare a
  // whole message without its line end.
  std::string out, err;
  std::string language;  // LANGUAGE for the program; empty for none

  void SetUp() override {
    t.file("home/recomp/dravenhold-recomp/Dravenhold (recomp).cmd", "@echo play");
    t.file("home/recomp/tools/setup.ps1", "setup");
    t.file("home/recomp/notes.txt", "the user's own");
  }
  // Only tests that need a certain root call this. Without it the program starts with no saved
  // state.
  void saveState(const std::string& r) {
    game::State st{r, "", "built", {}};
    ASSERT_OK(game::saveState(paths::join({config, "tarnwick", "dravenhold-recomp.json"}), st));
  }
  // The program with args as a user whose folders are ours: its exit status.
  int run(const std::vector<std::string>& args) {
    const std::string outFile = t.path() + "/out.txt", errFile = t.path() + "/err.txt";
    // The environment is made from nothing instead of inherited, so the tester's own folders and
    // language do not reach the program.
    std::vector<std::string> env = {
#ifdef _WIN32
        "USERPROFILE=" + home, "APPDATA=" + config, "LOCALAPPDATA=" + cache,
        "SystemRoot=" + envValue("SystemRoot").value_or("C:\\windows"), "TEMP=" + t.path(), "TMP=" + t.path(),
#else
        "HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + cache, "TMPDIR=" + t.path(),
        "PATH=/usr/bin:/bin",
#endif
    };
    if (!language.empty()) env.push_back("LANGUAGE=" + language);
    // Passed on only if set, so that a sanitizer's or Wine's settings hold in the started program
    // too.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "WINEDEBUG"})
      if (auto v = envValue(keep)) env.push_back(std::string(keep) + "=" + *v);
    // Stays -1 if the program cannot be started, and on POSIX also if a signal ends it. An exit
    // status there is 0 to 255, so the two cannot be mixed up.
    int status = -1;
#ifdef _WIN32
    // Windows takes the environment as one block: each NAME=value ends with a NUL, and one more
    // NUL ends the block.
    std::wstring block;
    for (const std::string& e : env) block += widen(e) + L'\0';
    block += L'\0';
    // The program's path is quoted as it may hold spaces. The arguments are not, which is enough
    // for plain flags such as -remove.
    std::wstring line = L"\"" + widen(INSTALLER_EXE) + L"\"";
    for (const std::string& a : args) line += L" " + widen(a);
    // The TRUE makes the file handles inheritable; without it the child could not write to them,
    // even though CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto file = [&](const std::string& p) {
      return CreateFileW(widen(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    };
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = file(outFile);
    si.hStdError = file(errFile);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. The flag
    // tells it that the environment block is wide text.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                       nullptr, &si, &pi)) {
      WaitForSingleObject(pi.hProcess, 120000);
      DWORD code = 0;
      if (GetExitCodeProcess(pi.hProcess, &code)) status = int(code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    CloseHandle(si.hStdOutput);
    CloseHandle(si.hStdError);
#else
    // Both arrays hold bare pointers into the strings of env, exe and all, which must stay
    // unchanged until the spawn. Each array ends with a null pointer.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = INSTALLER_EXE;
    std::vector<std::string> all = args;
    std::vector<char*> argv{exe.data()};
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's descriptors 1 and 2 become the two files. Truncating them keeps an earlier run's
    // text out of this one's.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
      int st = 0;
      if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&fa);
#endif
    out = trimSpace(slurp(outFile));
    err = trimSpace(slurp(errFile));
    return status;
  }
};

// No state is saved first, so the program has to arrive at the recomp folder in the home by
// itself. Afterwards the state it wrote names that root, with nothing built.
TEST_F(RemoveFlag, RemovesWithoutAWindowAndSaysHowMuch) {
  ASSERT_EQ(run({"-remove", "-yes"}), 0) << err;
  EXPECT_EQ(out.rfind("Removed. ", 0), 0u) << out;
  EXPECT_TRUE(endsWith(out, " freed.")) << out;
  EXPECT_FALSE(pathExists(repo));
  EXPECT_FALSE(pathExists(paths::join({root, "tools"})));
  EXPECT_EQ(slurp(paths::join({root, "notes.txt"})), "the user's own");
  game::State st = game::loadState(paths::join({config, "tarnwick", "dravenhold-recomp.json"}));
  EXPECT_EQ(st.root, root);
  EXPECT_EQ(st.built, "");
  ASSERT_EQ(run({"-remove", "-yes"}), 0) << "nothing left is no failure: " << err;
  // A wrong command line gives 2, apart from the 1 of a removal that was refused or stopped.
  EXPECT_EQ(run({"-yes"}), 2) << "-yes goes only with -remove";
  EXPECT_NE(err.find("-yes goes only with -remove"), std::string::npos) << err;
}

TEST_F(RemoveFlag, ARefusalExitsWithOneAndTheReason) {
  // A folder with the build folder's name directly in the home: it would be the one to go if the
  // home were accepted as root.
  t.file("home/dravenhold-recomp/x.txt", "kept");
  saveState(home);
  ASSERT_EQ(run({"-remove", "-yes"}), 1);
  EXPECT_EQ(err, home + " is your home folder: nothing in it is removed.");
  EXPECT_EQ(slurp(paths::join({home, "dravenhold-recomp", "x.txt"})), "kept");
  EXPECT_TRUE(pathExists(repo));
}

// What it says is in the user's language; the diagnostic log stays English.
TEST_F(RemoveFlag, SaysItInTheUsersLanguageAndLogsItInEnglish) {
  t.file("home/dravenhold-recomp/x.txt", "kept");
  saveState(home);
  language = "de";
  ASSERT_EQ(run({"-remove", "-yes"}), 1);
  EXPECT_EQ(err, home + " ist dein persönlicher Ordner: Darin wird nichts entfernt.");
  const std::string log = paths::join({config, "tarnwick", "launcher.log"});
  EXPECT_NE(slurp(log).find("the removal stopped: " + home + " is your home folder: nothing in it is removed."),
            std::string::npos)
      << slurp(log);
  // The state now names a proper root, so the same language is tried on a removal that succeeds.
  saveState(root);
  ASSERT_EQ(run({"-remove", "-yes"}), 0) << err;
  EXPECT_EQ(out.rfind("Entfernt. ", 0), 0u) << out;
  EXPECT_TRUE(endsWith(out, " freigegeben.")) << out;
  EXPECT_NE(slurp(log).find("Removed. "), std::string::npos) << slurp(log);
  EXPECT_FALSE(pathExists(repo));
}

TEST_F(RemoveFlag, AStopHalfWayExitsWithOneAndWhatIsLeft) {
  const std::string stuck = t.file("home/recomp/dravenhold-recomp/sub/stuck.bin", "in use");
  Stuck held(stuck);
  if (!held.held()) GTEST_SKIP() << "no file here can be made one that cannot be removed";
  ASSERT_EQ(run({"-remove", "-yes"}), 1);
  EXPECT_EQ(err.rfind("Could not remove " + stuck + ": ", 0), 0u) << err;
  // The message has two parts: the file that would not go with the reason, then on a new line what
  // is left, starting with the build folder.
  EXPECT_NE(err.find("\nLeft: " + repo + " ("), std::string::npos) << err;
  held.release();
  ASSERT_EQ(run({"-remove", "-yes"}), 0) << err;
  EXPECT_FALSE(pathExists(repo));
}

}  // namespace
#endif
