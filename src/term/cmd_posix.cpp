// SPDX-License-Identifier: MIT
// Auxiliary commands on POSIX systems: plain fork and exec, standard output
// through a pipe where it is collected.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.h"
#include "term/process_posix.h"
#include "term/term.h"

extern char** environ;

namespace recomp::term {

using namespace base;
using namespace posix;

namespace {

class PosixChild final : public Child {
 public:
  Error wait() override {
    if (waited_) return Error::of("wait: the child was already waited for");
    waited_ = true;
    int st = 0;
    if (waitFor(pid_t(pid), st) < 0) return Error::of("wait: " + errnoText(errno));
    return statusError(st);
  }
  // Not waited for: reap it if it has ended; never block here.
  ~PosixChild() override {
    int st;
    if (!waited_) ::waitpid(pid_t(pid), &st, WNOHANG);
  }

 private:
  bool waited_ = false;
};

Error startCmd(const Cmd& c, int stdoutFd, bool orphan, pid_t& pid) {
  std::string path;
  if (Error e = lookPath(c.name, path)) return e;
  path = absolute(path);
  Argv argv(c.name, c.args);
  std::vector<std::string> env;
  std::vector<char*> envp;
  Launch l;
  if (!c.env.empty()) {
    env = environment(c.env);
    envp = envPointers(env);
    l.envp = envp.data();
  }
  l.path = path.c_str();
  l.argv = argv.ptrs.data();
  l.dir = c.dir.empty() ? nullptr : c.dir.c_str();
  l.stdio[1] = stdoutFd;
  l.orphan = orphan;
  return launch(l, pid);
}

}  // namespace

Error Cmd::start(std::unique_ptr<Child>& out) const {
  out.reset();
  pid_t pid = 0;
  if (Error e = startCmd(*this, -1, false, pid)) return e;
  auto c = std::make_unique<PosixChild>();
  c->pid = pid;
  out = std::move(c);
  return {};
}

Error Cmd::output(std::string& out, std::stop_token stop) const {
  out.clear();
  int p[2];
  if (::pipe2(p, O_CLOEXEC) < 0) return Error::of("pipe: " + errnoText(errno));
  Fd r(p[0]), w(p[1]);
  pid_t pid = 0;
  if (Error e = startCmd(*this, w.get(), false, pid)) return e;
  w.reset();
  {
    // Until the callback is gone the child is not reaped, so its id cannot
    // name a stranger when the stop comes.
    std::stop_callback onStop(stop, [pid] { ::kill(pid, SIGKILL); });
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(r.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
  }
  int st = 0;
  if (waitFor(pid, st) < 0) return Error::of("wait: " + errnoText(errno));
  if (stop.stop_requested()) return Error::cancelled();
  return statusError(st);
}

Error Cmd::startDetached() const {
  pid_t pid = 0;
  return startCmd(*this, -1, true, pid);
}

namespace {

// The shell between us and a watched program. Its standard output is the
// status pipe: it moves that to descriptor 3, which the program does not
// get, runs the program ("$@") with its output to the null device, and
// writes the exit status there when the program has ended.
constexpr const char* kWatcher = "exec 3>&1 >/dev/null; \"$@\" 3>&-; echo $? >&3";

class PosixWatched final : public Watched {
 public:
  explicit PosixWatched(int status) : status_(status) {}

  Error wait(std::stop_token stop) override {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) < 0) return Error::of("pipe: " + errnoText(errno));
    Fd wakeR(wake[0]), wakeW(wake[1]);
    std::stop_callback onStop(stop, [fd = wakeW.get()] {
      ssize_t w;
      do w = ::write(fd, "x", 1);
      while (w < 0 && errno == EINTR);
    });
    std::string said;
    for (;;) {
      pollfd fds[2] = {{status_.get(), POLLIN, 0}, {wakeR.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Error::of("poll: " + errnoText(errno));
      }
      if (fds[1].revents) return Error::cancelled();
      char buf[64];
      ssize_t n = ::read(status_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      said.append(buf, size_t(n));
    }
    // Nothing said: the shell itself was ended, and the program's end is not known.
    const std::string code = trimSpace(said);
    if (code.empty() || code == "0") return {};
    return Error::of("exit status " + code);
  }

 private:
  Fd status_;
};

}  // namespace

Error Cmd::startWatched(std::unique_ptr<Watched>& out) const {
  out.reset();
  std::string path;
  if (Error e = lookPath(name, path)) return e;
  Cmd shell{"/bin/sh", {"-c", kWatcher, "sh", absolute(path)}, dir, env, hidden};
  shell.args.insert(shell.args.end(), args.begin(), args.end());
  int p[2];
  if (::pipe2(p, O_CLOEXEC) < 0) return Error::of("pipe: " + errnoText(errno));
  Fd r(p[0]), w(p[1]);
  pid_t pid = 0;
  if (Error e = startCmd(shell, w.get(), true, pid)) return e;
  out = std::make_unique<PosixWatched>(r.release());
  return {};
}

}  // namespace recomp::term
