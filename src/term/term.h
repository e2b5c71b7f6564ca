// Child processes for the rest of the system: the setup in a pseudo terminal
// (Start, Proc, Kill), hidden auxiliary commands (Command) and the cleaning of
// terminal output (Clean). term_posix.cpp and term_windows.cpp implement the
// process operations for their systems; clean.cpp and cmdline.cpp are shared.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

// Strips terminal escapes from one chunk of output, keeping layout: cursor
// forward (ESC [ n C) becomes n spaces, a move to column 1 of a row
// (ESC [ r ;1H) a line feed; other CSI sequences, OSC strings up to BEL, and
// ESC = / ESC > are removed; CR LF becomes LF. A pure function.
std::string Clean(std::string_view s);
// The most spaces one cursor-forward sequence becomes. Terminals take no
// larger parameter, and it bounds what a few bytes can expand to (a count like
// ESC [999999999C would otherwise ask for a gigabyte).
inline constexpr int64_t kMaxCursorRight = 65535;

// A child attached to a 250 x 50 pseudo terminal (a pseudo console on Windows).
class Proc {
 public:
  virtual ~Proc() = default;
  // Reads up to cap bytes of the terminal's output into buf and sets n. An
  // error (its text "EOF" for the normal end) means no more output will come;
  // bytes returned with an error are still valid.
  virtual Error Read(char* buf, size_t cap, size_t& n) = 0;
  // Blocks until the child has ended, releases the terminal and returns the
  // exit status, never negative (killed by a signal: 128 + the signal). Once.
  virtual int64_t Wait() = 0;
  int64_t Pid = 0;
};

// Starts name (looked up on PATH as the system's command lookup does) with
// args in the folder dir. A name that cannot be found fails before anything
// is made, with the lookup's error.
Error Start(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
            std::unique_ptr<Proc>& out);

// Forcibly ends the process and every process it started; returns once done.
void Kill(int64_t pid);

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
  // As run(), collecting everything the child writes to standard output.
  Error output(std::string& out) const;
  // Starts without waiting.
  Error start(std::unique_ptr<Child>& out) const;
};

// A command that opens no window of its own on Windows (a plain one elsewhere).
Cmd Command(const std::string& name, std::vector<std::string> args);

// Finds a program as the system's command lookup does: a name with a folder
// part as given, else each folder of PATH (on Windows with PATHEXT's
// extensions). The error reads like: exec: "name": executable file not found in $PATH
Error lookPath(const std::string& name, std::string& full);

// The Windows command line for a program and its arguments, composed by the
// rules that CommandLineToArgvW reverses. Portable so it is tested everywhere.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);
