// SPDX-License-Identifier: MIT
#include "term/process_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "term/term.h"

extern char** environ;

namespace recomp::term {

using namespace base;

namespace posix {

std::string errnoText(int e) {
  std::string s = sysErrorText(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

// "killed", "segmentation fault", ...: the signal's description from the C
// library, lower-cased at the front.
static std::string signalText(int sig) {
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

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

pid_t waitFor(pid_t pid, int& status) {
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  return r;
}

namespace {

enum Stage : int { kSetup = 1, kChdir = 2, kExec = 3 };

[[noreturn]] void childFail(int errFd, int stage) {
  int msg[2] = {stage, errno};
  ssize_t w;
  do w = ::write(errFd, msg, sizeof msg);
  while (w < 0 && errno == EINTR);
  ::_exit(127);
}

// Marks every descriptor from 3 up close-on-exec, so that those others
// opened without O_CLOEXEC do not reach the program. close_range does it in
// one call; where it fails (ENOSYS before Linux 5.9, EINVAL for the flag
// before 5.11) each open descriptor is marked by itself: those /proc/self/fd
// lists, else every number below the descriptor limit. Marking rather than
// closing leaves the listing as it is while it is read, and errFd open until
// exec. Only async-signal-safe calls: it runs between fork and exec.
void markInheritedCloseOnExec(bool withoutCloseRange) {
#ifdef SYS_close_range
  if (!withoutCloseRange && ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#else
  (void)withoutCloseRange;
#endif
#if defined(__linux__) && defined(SYS_getdents64)
  int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buf[4096];
    long n;
    while ((n = ::syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0) {
      for (long off = 0; off < n;) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        unsigned short reclen;
        ::memcpy(&reclen, buf + off + 16, sizeof reclen);
        const char* name = buf + off + 19;
        int fd = 0;
        bool number = *name != 0;
        for (const char* c = name; *c && number; c++) {
          number = *c >= '0' && *c <= '9' && fd < INT_MAX / 10;
          fd = fd * 10 + (*c - '0');
        }
        if (number && fd > 2 && fd != dir) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        off += reclen;
      }
    }
    ::close(dir);
    if (n == 0) return;
  }
#endif
  struct rlimit rl;
  int limit = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rlim_t(INT_MAX) ? int(rl.rlim_cur) : 65536;
  for (int fd = 3; fd < limit; fd++) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void runChild(const Launch& l, int errFd, pid_t parent) {
#ifdef __linux__
  // Set first: a parent that ends from here on takes the child with it,
  // and one that already ended shows as another parent.
  if (l.dieWithParent && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) ::_exit(127);
#else
  (void)parent;
#endif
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
  markInheritedCloseOnExec(l.withoutCloseRange);
  if (l.dir && ::chdir(l.dir) < 0) childFail(errFd, kChdir);
  ::execve(l.path, l.argv, l.envp ? l.envp : environ);
  childFail(errFd, kExec);
}

}  // namespace

Error launch(const Launch& l, pid_t& pid) {
  int ep[2];
  if (::pipe2(ep, O_CLOEXEC) < 0) return Error::of("pipe: " + errnoText(errno));
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(ep[0]);
    ::close(ep[1]);
    return Error::of(std::string("fork/exec ") + l.path + ": " + errnoText(e));
  }
  if (pid == 0) {
    ::close(ep[0]);
    if (l.orphan) {
      // The middle process ends at once; its child is then nobody's to wait
      // for but init's. Either closes the pipe only by exec or by exit.
      pid_t g = ::fork();
      if (g < 0) childFail(ep[1], kSetup);
      if (g > 0) ::_exit(0);
    }
    runChild(l, ep[1], parent);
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
  int status;
  if (l.orphan) {
    waitFor(pid, status);  // the middle process, long gone
    pid = 0;
  }
  if (got == 0) return {};  // the pipe closed at exec
  if (pid) waitFor(pid, status);
  pid = 0;
  if (got < sizeof msg) return Error::of(std::string("fork/exec ") + l.path + ": child failed before exec");
  if (msg[0] == kChdir) return Error::of(std::string("chdir ") + l.dir + ": " + errnoText(msg[1]));
  return Error::of(std::string("fork/exec ") + l.path + ": " + errnoText(msg[1]));
}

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

std::vector<char*> envPointers(std::vector<std::string>& env) {
  std::vector<char*> p;
  for (std::string& s : env) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

Argv::Argv(const std::string& name, const std::vector<std::string>& args) {
  store.push_back(name);
  store.insert(store.end(), args.begin(), args.end());
  for (std::string& s : store) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
}

std::string absolute(const std::string& p) {
  if (paths::isAbs(p)) return p;
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return p;
  return paths::join({buf, p});
}

// Whether file can be run, as exec would judge it.
static Error findExecutable(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    int e = errno;
    return Error::of("stat " + file + ": " + errnoText(e), sysErrorKind(e));
  }
  if (S_ISDIR(st.st_mode)) return Error::of(errnoText(EISDIR));
  if (::faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0) return {};
  int e = errno;
  if (e != ENOSYS && e != EPERM) return Error::of(errnoText(e));
  if (st.st_mode & 0111) return {};
  return Error::of(errnoText(EACCES));
}

}  // namespace posix

Error lookPath(const std::string& name, std::string& full) {
  full.clear();
  if (name.find('/') != std::string::npos) {
    if (Error e = posix::findExecutable(name)) return Error::of("exec: \"" + name + "\": " + e.text(), e.kind());
    full = name;
    return {};
  }
  // As execvp, no PATH means the default one; but an empty or relative
  // entry, which execvp takes from the current folder (wherever the program
  // was started: a Downloads folder, a shared one), is passed over.
  const char* env = ::getenv("PATH");
  std::string path = env ? env : "/bin:/usr/bin";
  if (!name.empty()) {
    for (const std::string& dir : splitString(path, ":")) {
      if (dir.empty() || dir[0] != '/') continue;
      std::string p = paths::join({dir, name});
      if (!posix::findExecutable(p)) {
        full = p;
        return {};
      }
    }
  }
  return Error::of("exec: \"" + name + "\": executable file not found in $PATH", Error::Kind::kNotFound);
}

}  // namespace recomp::term
