// Child processes on POSIX systems: a pseudo terminal for Start, plain
// fork/exec for Cmd, and a process-tree kill that walks /proc.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "core/paths.h"
#include "core/text.h"
#include "term/term.h"

extern char** environ;

namespace {

// The system's message for an errno value, lower-cased at the front as Go
// writes it ("no such file or directory").
std::string errnoText(int e) {
  char buf[256];
  std::string s;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  s = ::strerror_r(e, buf, sizeof buf);
#else
  s = ::strerror_r(e, buf, sizeof buf) == 0 ? buf : "error " + std::to_string(e);
#endif
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

// "killed", "segmentation fault", ...: the names Go gives signals.
std::string signalText(int sig) {
  const char* d = nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  d = ::sigdescr_np(sig);
#endif
  if (!d) return "signal " + std::to_string(sig);
  std::string s = d;
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

int64_t exitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

Error statusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Error::of("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    std::string t = "signal: " + signalText(WTERMSIG(status));
    if (WCOREDUMP(status)) t += " (core dumped)";
    return Error::of(t);
  }
  return Error::of("exit status unknown");
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

pid_t waitFor(pid_t pid, int& status) {
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  return r;
}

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
};

enum Stage : int { kSetup = 1, kChdir = 2, kExec = 3 };

[[noreturn]] void childFail(int errFd, int stage) {
  int msg[2] = {stage, errno};
  ssize_t w;
  do w = ::write(errFd, msg, sizeof msg);
  while (w < 0 && errno == EINTR);
  ::_exit(127);
}

[[noreturn]] void runChild(const Launch& l, int errFd) {
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // An ignored SIGPIPE would carry over exec and change how pipelines end.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);

  // Lift every descriptor we still need above 2 so the dup2 calls below
  // cannot overwrite one before it is used.
  if (errFd < 3 && (errFd = ::fcntl(errFd, F_DUPFD_CLOEXEC, 3)) < 0) ::_exit(127);
  int fds[3];
  for (int k = 0; k < 3; k++) {
    fds[k] = l.stdio[k];
    if (fds[k] >= 0 && fds[k] < 3 && (fds[k] = ::fcntl(fds[k], F_DUPFD_CLOEXEC, 3)) < 0) childFail(errFd, kSetup);
  }
  if (l.session) {
    if (::setsid() < 0) childFail(errFd, kSetup);
    if (::ioctl(fds[0], TIOCSCTTY, 0) < 0) childFail(errFd, kSetup);
  }
  for (int k = 0; k < 3; k++)
    if (fds[k] >= 0 && ::dup2(fds[k], k) < 0) childFail(errFd, kSetup);
#ifdef SYS_close_range
  // Descriptors that others opened without O_CLOEXEC stay with us.
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
  if (l.dir && ::chdir(l.dir) < 0) childFail(errFd, kChdir);
  ::execve(l.path, l.argv, l.envp ? l.envp : environ);
  childFail(errFd, kExec);
}

// Forks and execs; returns once exec has succeeded or failed. On failure
// the child has been reaped.
Error launch(const Launch& l, pid_t& pid) {
  int ep[2];
  if (::pipe2(ep, O_CLOEXEC) < 0) return Error::of("pipe: " + errnoText(errno));
  pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(ep[0]);
    ::close(ep[1]);
    return Error::of(std::string("fork/exec ") + l.path + ": " + errnoText(e));
  }
  if (pid == 0) {
    ::close(ep[0]);
    runChild(l, ep[1]);
  }
  ::close(ep[1]);
  int msg[2];
  size_t got = 0;
  while (got < sizeof msg) {
    ssize_t r = ::read(ep[0], reinterpret_cast<char*>(msg) + got, sizeof msg - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  ::close(ep[0]);
  if (got == 0) return {};  // the pipe closed at exec
  int status;
  waitFor(pid, status);
  pid = 0;
  if (got < sizeof msg) return Error::of(std::string("fork/exec ") + l.path + ": child failed before exec");
  if (msg[0] == kChdir) return Error::of(std::string("chdir ") + l.dir + ": " + errnoText(msg[1]));
  return Error::of(std::string("fork/exec ") + l.path + ": " + errnoText(msg[1]));
}

// The argument vector: the name as given, then args.
struct Argv {
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  Argv(const std::string& name, const std::vector<std::string>& args) {
    store.push_back(name);
    store.insert(store.end(), args.begin(), args.end());
    for (std::string& s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// The found program as an absolute path: the child changes folder before
// exec, and a relative path must still name the file that was found.
std::string absolute(const std::string& p) {
  if (paths::isAbs(p)) return p;
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return p;
  return paths::join({buf, p});
}

Error findExecutable(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return Error::of("stat " + file + ": " + errnoText(errno));
  if (S_ISDIR(st.st_mode)) return Error::of(errnoText(EISDIR));
  if (::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0) return {};
  int e = errno;
  if (e != ENOSYS && e != EPERM) return Error::of(errnoText(e));
  if (st.st_mode & 0111) return {};
  return Error::of(errnoText(EACCES));
}

const Error kEof = Error::of("EOF");

// After the child has ended, one short wait for output still on its way to
// the master; and the longest that output may keep coming (from a process
// that left the session but still writes to the terminal).
constexpr int kLateOutputMs = 20;
constexpr auto kDrainLimit = std::chrono::seconds(2);

class PosixProc final : public Proc {
 public:
  int master = -1;
  int doneR = -1, doneW = -1;  // one byte arrives when the child has ended
  std::thread waiter;

  Error Read(char* buf, size_t cap, size_t& n) override {
    n = 0;
    if (eof_ || master < 0) return kEof;
    if (cap == 0) return {};  // a read of nothing would look like the end
    for (;;) {
      if (ended_ && std::chrono::steady_clock::now() - endedAt_ >= kDrainLimit) {
        // Whatever still comes is from a process that left the session and
        // goes on writing; the child is gone, so the reads end here.
        eof_ = true;
        return kEof;
      }
      ssize_t r = ::read(master, buf, cap);
      if (r > 0) {
        n = size_t(r);
        return {};
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || errno == EIO) {  // Linux reports EIO once the terminal is closed and drained
        eof_ = true;
        return kEof;
      }
      if (errno != EAGAIN) {
        int e = errno;
        eof_ = true;
        return Error::of("read: " + errnoText(e));
      }
      if (ended_) {
        // The child is gone and the master is empty. The terminal may still
        // be held open by a process that left the session; it must not keep
        // the reads going, so this is the end.
        if (!graced_) {
          graced_ = true;
          struct pollfd p = {master, POLLIN, 0};
          if (::poll(&p, 1, kLateOutputMs) > 0 && (p.revents & POLLIN)) continue;
        }
        eof_ = true;
        return kEof;
      }
      struct pollfd p[2] = {{master, POLLIN, 0}, {doneR, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) {
        int e = errno;
        eof_ = true;
        return Error::of("poll: " + errnoText(e));
      }
      if (p[1].revents) {
        ended_ = true;
        endedAt_ = std::chrono::steady_clock::now();
      }
    }
  }

  int64_t Wait() override {
    if (waited_) return status_;
    waited_ = true;
    if (waiter.joinable()) waiter.join();
    int st = 0;
    if (waitFor(pid_t(Pid), st) == pid_t(Pid)) status_ = exitCode(st);
    closeFd(master);
    closeFd(doneR);
    closeFd(doneW);
    return status_;
  }

  // Dropped without Wait: nothing may outlive it.
  ~PosixProc() override {
    if (waited_) return;
    if (waiter.joinable()) Kill(Pid);
    Wait();
  }

 private:
  bool eof_ = false, ended_ = false, graced_ = false, waited_ = false;
  std::chrono::steady_clock::time_point endedAt_;
  int64_t status_ = 0;
};

// The waiter: notices the end of the child without reaping it, so its id
// stays taken (and Kill cannot reach a stranger) until Wait.
void awaitEnd(pid_t pid, int doneW) {
  siginfo_t info;
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  char b = 1;
  while (::write(doneW, &b, 1) < 0 && errno == EINTR) {
  }
}

Error openTerminal(int& master, int& slave) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return Error::of("open pseudo terminal: " + errnoText(errno));
  if (::grantpt(master) < 0 || ::unlockpt(master) < 0) {
    int e = errno;
    closeFd(master);
    return Error::of("open pseudo terminal: " + errnoText(e));
  }
  slave = -1;
#ifdef TIOCGPTPEER
  slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
#endif
  if (slave < 0) {
    char name[128];
    if (::ptsname_r(master, name, sizeof name) == 0) slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  if (slave < 0) {
    int e = errno;
    closeFd(master);
    return Error::of("open pseudo terminal: " + errnoText(e));
  }
  // Bytes arrive exactly as the child wrote them: no output processing
  // (ONLCR would turn CR LF into CR CR LF).
  struct termios t;
  struct winsize ws = {};
  ws.ws_row = 50;
  ws.ws_col = 250;
  if (::tcgetattr(slave, &t) < 0 || (t.c_oflag &= ~tcflag_t(OPOST), ::tcsetattr(slave, TCSANOW, &t) < 0) ||
      ::ioctl(slave, TIOCSWINSZ, &ws) < 0) {
    int e = errno;
    closeFd(slave);
    closeFd(master);
    return Error::of("set up pseudo terminal: " + errnoText(e));
  }
  return {};
}

// One process as /proc/<pid>/stat shows it.
struct ProcInfo {
  pid_t pid = 0, ppid = 0, pgrp = 0, sid = 0;
  char state = 0;
  unsigned long long start = 0;  // start time: tells a reused id apart
};

bool readStat(pid_t pid, ProcInfo& p) {
  char path[64], buf[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // The command name may hold anything, ")" included: fields follow the last ")".
  char* close = strrchr(buf, ')');
  if (!close) return false;
  char state;
  int ppid, pgrp, sid;
  unsigned long long start;
  if (sscanf(close + 1,
             " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
             &state, &ppid, &pgrp, &sid, &start) != 5)
    return false;
  p = {pid, pid_t(ppid), pid_t(pgrp), pid_t(sid), state, start};
  return true;
}

bool gone(const ProcInfo& p) {
  ProcInfo now;
  return !readStat(p.pid, now) || now.start != p.start || now.state == 'Z' || now.state == 'X';
}

// The live processes of root's tree: root, its process group and session,
// and every descendant of those by parent links (which finds the ones that
// made a session of their own).
std::vector<ProcInfo> treeOf(pid_t root) {
  std::vector<ProcInfo> all;
  if (DIR* d = ::opendir("/proc")) {
    while (struct dirent* e = ::readdir(d)) {
      char* end;
      long v = strtol(e->d_name, &end, 10);
      ProcInfo p;
      if (*end == 0 && v > 0 && readStat(pid_t(v), p)) all.push_back(p);
    }
    ::closedir(d);
  }
  std::set<pid_t> in;
  for (const ProcInfo& p : all)
    if (p.pid == root || p.pgrp == root || p.sid == root) in.insert(p.pid);
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcInfo& p : all)
      if (!in.count(p.pid) && in.count(p.ppid)) {
        in.insert(p.pid);
        grew = true;
      }
  }
  std::vector<ProcInfo> tree;
  pid_t self = ::getpid();
  for (const ProcInfo& p : all)
    if (in.count(p.pid) && p.pid != self && p.state != 'Z' && p.state != 'X') tree.push_back(p);
  return tree;
}

void pause(int ms) {
  struct timespec ts = {0, long(ms) * 1000000L};
  ::nanosleep(&ts, nullptr);
}

}  // namespace

Error lookPath(const std::string& name, std::string& full) {
  full.clear();
  if (name.find('/') != std::string::npos) {
    if (Error e = findExecutable(name)) return Error::of("exec: \"" + name + "\": " + e.text());
    full = name;
    return {};
  }
  // As execvp: no PATH means the default one, an empty entry the current folder.
  const char* env = ::getenv("PATH");
  std::string path = env ? env : "/bin:/usr/bin";
  if (!name.empty()) {
    for (const std::string& dir : splitString(path, ":")) {
      std::string p = paths::join({dir.empty() ? "." : dir, name});
      if (!findExecutable(p)) {
        full = p;
        return {};
      }
    }
  }
  return Error::of("exec: \"" + name + "\": executable file not found in $PATH");
}

Error Start(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
            std::unique_ptr<Proc>& out) {
  out.reset();
  std::string path;
  if (Error e = lookPath(name, path)) return e;
  path = absolute(path);
  Argv argv(name, args);

  auto p = std::make_unique<PosixProc>();
  int slave = -1;
  if (Error e = openTerminal(p->master, slave)) return e;
  int done[2];
  if (::pipe2(done, O_CLOEXEC) < 0) {
    int e = errno;
    closeFd(slave);
    closeFd(p->master);
    return Error::of("pipe: " + errnoText(e));
  }
  p->doneR = done[0];
  p->doneW = done[1];

  Launch l;
  l.path = path.c_str();
  l.argv = argv.ptrs.data();
  l.dir = dir.empty() ? nullptr : dir.c_str();
  l.stdio[0] = l.stdio[1] = l.stdio[2] = slave;
  l.session = true;
  pid_t pid = 0;
  Error e = launch(l, pid);
  closeFd(slave);  // the child holds it now; the master's end then follows the child's
  if (e) {
    closeFd(p->master);
    closeFd(p->doneR);
    closeFd(p->doneW);
    return e;
  }
  p->Pid = pid;
  ::fcntl(p->master, F_SETFL, ::fcntl(p->master, F_GETFL) | O_NONBLOCK);
  try {
    p->waiter = std::thread(awaitEnd, pid, p->doneW);
  } catch (const std::exception& x) {
    ::kill(-pid, SIGKILL);
    int st;
    waitFor(pid, st);
    closeFd(p->master);
    closeFd(p->doneR);
    closeFd(p->doneW);
    return Error::of(std::string("start waiter: ") + x.what());
  }
  out = std::move(p);
  return {};
}

void Kill(int64_t pid) {
  // A child of Start leads a session of its own; never turn on ours.
  if (pid <= 1 || pid > INT32_MAX || pid == ::getpid() || pid == ::getpgrp() || pid == ::getsid(0)) return;
  const pid_t root = pid_t(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; round < 20 && std::chrono::steady_clock::now() < deadline; round++) {
    // Stop the tree first: a stopped process starts no children, and the
    // parent links stay in place while the rest of the tree is found.
    std::map<pid_t, ProcInfo> held;
    for (;;) {
      bool fresh = false;
      for (const ProcInfo& p : treeOf(root)) {
        auto it = held.find(p.pid);
        if (it != held.end() && it->second.start == p.start) continue;
        ::kill(p.pid, SIGSTOP);
        held[p.pid] = p;
        fresh = true;
      }
      if (!fresh || std::chrono::steady_clock::now() >= deadline) break;
    }
    if (held.empty()) return;
    ::kill(-root, SIGKILL);
    for (auto& [id, p] : held)
      if (!gone(p)) ::kill(id, SIGKILL);
    for (int ms = 1; std::chrono::steady_clock::now() < deadline; ms = ms < 16 ? ms * 2 : ms) {
      bool left = false;
      for (auto& [id, p] : held) left = left || !gone(p);
      if (!left) break;
      pause(ms);
    }
  }
}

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

// Our environment with the additions applied, a later entry winning.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& add) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; e++) env.emplace_back(*e);
  for (const auto& [k, v] : add) {
    std::string prefix = k + "=";
    std::erase_if(env, [&](const std::string& s) { return startsWith(s, prefix); });
    env.push_back(prefix + v);
  }
  return env;
}

Error startCmd(const Cmd& c, int stdoutFd, pid_t& pid) {
  std::string path;
  if (Error e = lookPath(c.name, path)) return e;
  path = absolute(path);
  Argv argv(c.name, c.args);
  std::vector<std::string> env;
  std::vector<char*> envp;
  Launch l;
  if (!c.env.empty()) {
    env = environment(c.env);
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    l.envp = envp.data();
  }
  l.path = path.c_str();
  l.argv = argv.ptrs.data();
  l.dir = c.dir.empty() ? nullptr : c.dir.c_str();
  l.stdio[1] = stdoutFd;
  return launch(l, pid);
}

}  // namespace

Error Cmd::start(std::unique_ptr<Child>& out) const {
  out.reset();
  pid_t pid = 0;
  if (Error e = startCmd(*this, -1, pid)) return e;
  auto c = std::make_unique<PosixChild>();
  c->pid = pid;
  out = std::move(c);
  return {};
}

Error Cmd::output(std::string& out) const {
  out.clear();
  int p[2];
  if (::pipe2(p, O_CLOEXEC) < 0) return Error::of("pipe: " + errnoText(errno));
  pid_t pid = 0;
  Error e = startCmd(*this, p[1], pid);
  ::close(p[1]);
  if (e) {
    ::close(p[0]);
    return e;
  }
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(p[0], buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.append(buf, size_t(r));
  }
  ::close(p[0]);
  int st = 0;
  if (waitFor(pid, st) < 0) return Error::of("wait: " + errnoText(errno));
  return statusError(st);
}

Cmd Command(const std::string& name, std::vector<std::string> args) {
  Cmd c;
  c.name = name;
  c.args = std::move(args);
  c.hidden = true;
  return c;
}
