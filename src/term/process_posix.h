// SPDX-License-Identifier: MIT
// What the POSIX variants of the term module share: fork and exec with the
// error of a failed exec carried back, waiting, and the texts of statuses
// and errno values. Not for use outside the module.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "base/error.h"

namespace recomp::term::posix {

// The system's message for an errno value, lower-cased at the front
// ("no such file or directory").
std::string errnoText(int e);
// The exit status as a number, never negative: killed by a signal is 128 + it.
int64_t exitCode(int status);
// Success for exit status 0, else "exit status N" or "signal: killed".
Error statusError(int status);

// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int fd = -1);
  int get() const { return fd_; }
  // Gives the descriptor up, to be owned elsewhere.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
// waitpid, again after an interruption.
pid_t waitFor(pid_t pid, int& status);

// What the forked child does before exec. Everything it holds is prepared
// before the fork, and between fork and exec only async-signal-safe calls
// are made (no allocation, no locks).
struct Launch {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;  // nullptr: our environment
  const char* dir = nullptr;    // nullptr: ours
  int stdio[3] = {-1, -1, -1};  // -1: inherited
  bool session = false;         // new session with stdio[0] as controlling terminal
  bool orphan = false;          // through a middle process that ends at once: nobody's child
  // Killed (SIGKILL) when the thread that forked it ends; a child whose
  // parent ended before that was set ends at once.
  bool dieWithParent = false;
  // Tests: mark the descriptors one by one, as on kernels without
  // close_range's close-on-exec flag (before Linux 5.11).
  bool withoutCloseRange = false;
};
// Forks and execs; returns once exec has succeeded or failed. On failure
// the child has been reaped. An orphan's pid is 0: it is not ours to wait for.
Error launch(const Launch& l, pid_t& pid);

// Our environment with the additions applied, a later entry winning.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& add);
// The pointers execve takes, into env, which must outlive them.
std::vector<char*> envPointers(std::vector<std::string>& env);

// The argument vector: the name as given, then args.
struct Argv {
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  Argv(const std::string& name, const std::vector<std::string>& args);
};

// The found program as an absolute path: the child changes folder before
// exec, and a relative path must still name the file that was found.
std::string absolute(const std::string& p);

}  // namespace recomp::term::posix
