// SPDX-License-Identifier: MIT
// The setup's child on POSIX systems: a session of its own whose controlling
// terminal is a fresh pseudo terminal, and a waiter thread that notices its
// end without reaping it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "term/killgate.h"
#include "term/process_posix.h"
#include "term/term.h"

namespace recomp::term {

using namespace posix;

namespace {

// After the child has ended, one short wait for output still on its way to
// the master; and the longest that output may keep coming (from a process
// that left the session but still writes to the terminal).
constexpr int kLateOutputMs = 20;
constexpr auto kDrainLimit = std::chrono::seconds(2);

using SteadyClock = std::chrono::steady_clock;

// The waiter: notices the end of the child without reaping it, so its id
// stays taken (and a kill cannot reach a stranger) until wait.
void awaitEnd(pid_t pid, int doneW) {
  siginfo_t info;
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  char b = 1;
  while (::write(doneW, &b, 1) < 0 && errno == EINTR) {
  }
}

class PosixProc final : public Proc {
 public:
  Fd master;
  Fd doneR, doneW;  // one byte arrives when the child has ended
  std::thread waiter;

  void started(pid_t pid) { pid_ = pid; }

  Error read(char* buf, size_t cap, size_t& n) override {
    n = 0;
    if (eof_ || !master) return Error::eof();
    if (cap == 0) return {};  // a read of nothing would look like the end
    for (;;) {
      // Whatever still comes long after the end is from a process that left
      // the session and goes on writing; the child is gone, so reads end.
      if (ended_ && SteadyClock::now() - endedAt_ >= kDrainLimit) return end();
      ssize_t r = ::read(master.get(), buf, cap);
      if (r > 0) {
        n = size_t(r);
        return {};
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || errno == EIO) return end();  // Linux reports EIO once the terminal is closed and drained
      if (errno != EAGAIN) return end(Error::of("read: " + errnoText(errno)));
      if (ended_ && !lateOutput()) return end();
      if (Error e = awaitOutput()) return end(e);
    }
  }

  int64_t wait() override {
    if (waited_) return status_;
    waited_ = true;
    if (waiter.joinable()) waiter.join();
    // Not reaped while a kill may still use the id: reaping frees it for a
    // stranger.
    gate_.release();
    int st = 0;
    if (waitFor(pid_t(pid_), st) == pid_t(pid_)) status_ = exitCode(st);
    master.reset();
    doneR.reset();
    doneW.reset();
    return status_;
  }

  void kill() override {
    // The waiter notices the end without reaping, so until wait releases
    // the gate the id is the child's, ended or not.
    gate_.kill([this](bool) {
      if (pid_ > 0) killTree(pid_);
    });
  }

  // Dropped without wait: nothing may outlive it.
  ~PosixProc() override {
    if (waited_) return;
    if (waiter.joinable()) kill();
    wait();
  }

 private:
  Error end(Error e = Error::eof()) {
    eof_ = true;
    return e;
  }

  // The child is gone and the master is empty. The terminal may still be
  // held open by a process that left the session; it must not keep the
  // reads going: one short grace for output on its way. True when there is
  // more to read.
  bool lateOutput() {
    if (graced_) return false;
    graced_ = true;
    struct pollfd p = {master.get(), POLLIN, 0};
    return ::poll(&p, 1, kLateOutputMs) > 0 && (p.revents & POLLIN);
  }

  // Sleeps until output arrives or the child ends.
  Error awaitOutput() {
    struct pollfd p[2] = {{master.get(), POLLIN, 0}, {doneR.get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return Error::of("poll: " + errnoText(errno));
    if (p[1].revents) {
      ended_ = true;
      endedAt_ = SteadyClock::now();
    }
    return {};
  }

  bool eof_ = false, ended_ = false, graced_ = false, waited_ = false;
  SteadyClock::time_point endedAt_;
  int64_t status_ = 0;
  KillGate gate_;
};

Error terminalError(const char* what) { return Error::of(std::string(what) + " pseudo terminal: " + errnoText(errno)); }

// A pseudo terminal of 250 x 50 whose output arrives exactly as the child
// wrote it: no output processing (ONLCR would turn CR LF into CR CR LF).
Error openTerminal(Fd& master, Fd& slave) {
  master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return terminalError("open");
  if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) return terminalError("open");
#ifdef TIOCGPTPEER
  slave.reset(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
#endif
  if (!slave) {
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) == 0) slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  }
  if (!slave) return terminalError("open");
  struct termios t;
  struct winsize ws = {};
  ws.ws_row = 50;
  ws.ws_col = 250;
  if (::tcgetattr(slave.get(), &t) < 0) return terminalError("set up");
  t.c_oflag &= ~tcflag_t(OPOST);
  if (::tcsetattr(slave.get(), TCSANOW, &t) < 0 || ::ioctl(slave.get(), TIOCSWINSZ, &ws) < 0)
    return terminalError("set up");
  return {};
}

}  // namespace

Error start(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
            std::unique_ptr<Proc>& out, const Env& env) {
  out.reset();
  std::string path;
  if (Error e = lookPath(name, path)) return e;
  path = absolute(path);
  Argv argv(name, args);
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  if (!env.empty()) {
    envStore = environment(env);
    envp = envPointers(envStore);
  }

  auto p = std::make_unique<PosixProc>();
  Fd slave;
  if (Error e = openTerminal(p->master, slave)) return e;
  int done[2];
  if (::pipe2(done, O_CLOEXEC) < 0) return Error::of("pipe: " + errnoText(errno));
  p->doneR.reset(done[0]);
  p->doneW.reset(done[1]);

  Launch l;
  l.path = path.c_str();
  l.argv = argv.ptrs.data();
  l.dir = dir.empty() ? nullptr : dir.c_str();
  l.stdio[0] = l.stdio[1] = l.stdio[2] = slave.get();
  l.session = true;
  l.dieWithParent = true;
  if (!envp.empty()) l.envp = envp.data();
  pid_t pid = 0;
  Error e = launch(l, pid);
  slave.reset();  // the child holds it now; the master's end then follows the child's
  if (e) return e;
  p->started(pid);
  ::fcntl(p->master.get(), F_SETFL, ::fcntl(p->master.get(), F_GETFL) | O_NONBLOCK);
  try {
    p->waiter = std::thread(awaitEnd, pid, p->doneW.get());
  } catch (const std::exception& x) {
    ::kill(-pid, SIGKILL);
    int st;
    waitFor(pid, st);
    return Error::of(std::string("start waiter: ") + x.what());
  }
  out = std::move(p);
  return {};
}

}  // namespace recomp::term
