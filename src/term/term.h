// SPDX-License-Identifier: MIT
// Child processes for the rest of the system: the setup in a pseudo terminal
// (start, Proc, killTree), hidden auxiliary commands (Cmd, command) and the
// cleaning of terminal output (clean, Cleaner). The process operations are
// each system's own (*_posix.cpp, *_windows.cpp); cleaning and Windows
// command lines are shared.
#pragma once
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/platform.h"

namespace recomp::term {

// Strips terminal escapes from output, keeping layout: cursor forward
// (ESC [ n C) becomes n spaces, a move to column 1 of a row (ESC [ r ;1H) a
// line feed; the rest of the terminal's grammar is removed: other control
// sequences (ESC [, parameters 0x30-0x3F, intermediates 0x20-0x2F, a final
// byte 0x40-0x7E), OSC strings up to BEL or ST (ESC \), DCS, SOS, PM and
// APC strings up to ST, escapes with intermediates (ESC ( B, ESC # 8) and
// the other two-byte escapes (ESC 7, ESC M, ESC =); CR LF becomes LF. Four
// passes, in that order, each over the result of the one before. A pure
// function.
std::string clean(std::string_view s);
// The most spaces one cursor-forward sequence becomes. Terminals take no
// larger parameter, and it bounds what a few bytes can expand to (a count like
// ESC [999999999C would otherwise ask for a gigabyte).
inline constexpr int64_t kMaxCursorRight = 65535;

// clean() for output that arrives in pieces: whatever the pieces, the
// concatenated results equal clean() of the whole, and no UTF-8 character
// is split between two results. Each pass holds back the end of its input
// where a sequence it replaces may have begun and not ended (or a final CR,
// or a character not yet whole) and puts it in front of the next piece.
// A held tail longer than kHoldLimit is let through as it is.
class Cleaner {
 public:
  static constexpr size_t kHoldLimit = 4096;
  // The cleaned text that no later piece can change.
  std::string feed(std::string_view piece);
  // After the last piece: the rest, cleaned as the end of the whole.
  std::string finish();

 private:
  static constexpr size_t kStages = 5;
  std::string run(std::string_view piece, bool more);
  std::string held_[kStages];
  std::string in_[kStages], out_[kStages];  // scratch, kept for their capacity
};

// A child attached to a 250 x 50 pseudo terminal (a pseudo console on Windows).
class Proc {
 public:
  virtual ~Proc() = default;
  // Reads up to cap bytes of the terminal's output into buf and sets n. An
  // error (kind kEof for the normal end) means no more output will come;
  // bytes returned with an error are still valid. One reader at a time.
  virtual Error read(char* buf, size_t cap, size_t& n) = 0;
  // Blocks until the child has ended, releases the terminal and returns the
  // exit status, never negative (killed by a signal: 128 + the signal). Once.
  virtual int64_t wait() = 0;
  // Forcibly ends the child and every process it started; returns once they
  // are gone. Safe from any thread, also while another reads, waits or
  // kills (a second kill waits for the one under way), and after the end
  // (then it does nothing). No lock is held while the tree is killed.
  virtual void kill() = 0;
  int64_t pid() const { return pid_; }

 protected:
  int64_t pid_ = 0;
};

// Variables added to a child's environment (a later one winning).
using Env = std::vector<std::pair<std::string, std::string>>;

// Starts name (looked up on PATH as the system's command lookup does) with
// args in the folder dir, with env added to our environment. A name that
// cannot be found fails before anything is made, with the lookup's error
// (kind kNotFound). No child outlives us: on Windows the child and all it
// starts are in a job that ends when its last handle closes, ours (killed
// or crashed included; breakaway is refused); on Linux the child is killed
// when the thread that started it ends (PR_SET_PDEATHSIG), so a Proc is
// started on the thread that waits for it, and what the child starts is
// the business of killTree and endMarked.
Error start(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
            std::unique_ptr<Proc>& out, const Env& env = {});

// Forcibly ends the process with this id and every process it started, as
// far as they can be found; returns once done.
void killTree(int64_t pid);

// Ends, as killTree does, every process of this user but us whose
// environment holds name with a value that begins with valuePrefix, and
// returns how many there were. Linux reads them in /proc; elsewhere there
// is nothing to find (a Windows setup's tree ends with its job) and this
// returns 0.
int endMarked(const std::string& name, const std::string& valuePrefix);

// A program started to outlive us (Cmd::startWatched) whose end is still
// told: nobody waits for it as a child, so it leaves no trace, yet its exit
// status comes back.
class Watched {
 public:
  virtual ~Watched() = default;
  // Blocks until the program ends: an error when it ended with a non-zero
  // status ("exit status N"), none when it ended well or its end cannot be
  // known. A stop request ends the wait at once with a kCancelled error;
  // the program goes on. Once.
  virtual Error wait(std::stop_token stop) = 0;
};

// A started auxiliary child, waited for once.
class Child {
 public:
  virtual ~Child() = default;
  // Blocks until the child ends; an error when it ended with a non-zero
  // status ("exit status N") or could not be waited for.
  virtual Error wait() = 0;
  int64_t pid = 0;
};

// An auxiliary child-process command. Standard streams are inherited (but
// for output()), the environment is ours plus env (added last, so an entry
// there wins), the working folder ours unless dir is set.
struct Cmd {
  std::string name;
  std::vector<std::string> args;
  std::string dir;
  std::vector<std::pair<std::string, std::string>> env;
  bool hidden = false;  // Windows: hidden window and CREATE_NO_WINDOW

  // Starts, waits; an error when it cannot start or exits non-zero.
  Error run() const;
  // As run(), collecting everything the child writes to standard output. A
  // stop request ends the child at once and gives a kCancelled error.
  Error output(std::string& out, std::stop_token stop = {}) const;
  // Starts without waiting.
  Error start(std::unique_ptr<Child>& out) const;
  // Starts a program that is to outlive us (a launcher, a viewer): nobody
  // waits for it and it leaves no trace behind when it ends.
  Error startDetached() const;
  // The same, with its end told through out (on POSIX systems a shell in
  // between, nobody's child either, waits for it and writes its status to
  // a pipe; the program's standard output is the null device there).
  Error startWatched(std::unique_ptr<Watched>& out) const;
};

// A command that opens no window of its own on Windows (a plain one elsewhere).
Cmd command(const std::string& name, std::vector<std::string> args);

// Finds a program as the system's command lookup does: a name with a folder
// part as given, else each folder of PATH (on Windows with PATHEXT's
// extensions, and only the entries that pathEntryCounts: an empty or
// relative entry of PATH is passed over, so never the current folder, nor
// on Windows the program's own, which CreateProcess would search first).
// The error (kind kNotFound) reads like:
// exec: "name": executable file not found in $PATH
Error lookPath(const std::string& name, std::string& full);

// Whether a PATH entry is searched for a program: only an absolute folder
// (on Windows with a drive or a server: not "C:tools" or "\tools"). An
// empty or relative entry names a folder under the current one, which may
// be anyone's (a Downloads folder), so it is skipped. win picks the rules.
bool pathEntryCounts(std::string_view entry, bool win = base::kWindows);

// The Windows command line for a program and its arguments, composed by the
// rules that CommandLineToArgvW reverses. Portable so it is tested everywhere.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

// Whether a program is a batch file (.bat or .cmd, case ignored; trailing dots
// and spaces, which Windows drops from a name, do not hide it).
bool isBatchFile(const std::string& path);

// A batch file run by cmd.exe so that each argument reaches it as one
// argument, %1 to %9 as written (quoted when it needs quotes, as a batch file
// expects), and runs nothing else. CreateProcess would hand a batch file to
// "cmd /c" with the line as it is, where & | < > ^ start commands and %name%
// is expanded. Instead:
//   "<cmd.exe>" /d /v:off /s /c ""<script>" <arg> ..."
// /d skips AutoRun, /v:off keeps ! literal, /s takes the line between the
// outer quotes as it is. An argument of letters, digits and - _ . : \ / + @ ~
// is written as it is; any other is quoted, so cmd's operators and separators
// inside are plain text; one holding % is written as "%TARNWICK_BATCH_<n>%"
// with the argument in that variable, which cmd expands once and never
// expands again. cmd has no way to carry a double quote or a control
// character (a line break ends the command): such an argument is an error
// that names it; no Windows path holds either. Portable so it is tested
// everywhere.
struct BatchCommand {
  std::string line;                                      // cmd.exe's whole command line
  std::vector<std::pair<std::string, std::string>> env;  // added to the child's environment
};
Error batchCommand(const std::string& cmdExe, const std::string& script, const std::vector<std::string>& args,
                   BatchCommand& out);

// Whether a program is cmd.exe: its file name, in any folder, is "cmd" or
// "cmd.exe" in any case (trailing dots and spaces, which Windows drops, do
// not hide it).
bool isCmd(const std::string& path);

// cmd.exe run with a setup's arguments (["/c", "setup.cmd", "{game}"]) so
// that the command after /c (or /k, /r) gets each argument as one, as
// batchCommand passes them, and nothing in one runs or expands: the line is
//   "<cmd.exe>" [switches] /d /v:off /s /c "<command> <arg> ..."
// The command is written as it is when plain (a builtin such as echo stays
// one), else quoted. Where it is not a batch file, a quoted argument's
// trailing backslashes are doubled, since a program reads its line as
// CommandLineToArgvW does. Refused, with the reason: a switch before /c
// other than /q /d /a /u /s /e:on|off /f:on|off /v:off (/v:on would expand
// !), a word before /c, a double quote or a control character anywhere,
// and an argument that is not plain after call (call reads the line a
// second time). Portable so it is tested everywhere.
Error cmdCommand(const std::string& cmdExe, const std::vector<std::string>& args, BatchCommand& out);

#ifdef _WIN32
// A program of the system's by its full path in the system folder
// (base::systemFolder: GetSystemDirectoryW, never an environment variable),
// never one found on PATH or in the current folder: cmd.exe, taskkill.exe,
// kPowerShell.
std::string systemProgram(const std::string& relative);
inline constexpr const char* kPowerShell = "WindowsPowerShell\\v1.0\\powershell.exe";
// systemProgram("cmd.exe").
std::string systemCmd();
#endif

}  // namespace recomp::term
