// SPDX-License-Identifier: MIT
// Auxiliary commands on POSIX systems: plain fork and exec, standard output
// through a pipe where it is collected.
#include <errno.h>
#include <fcntl.h>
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

}  // namespace recomp::term
