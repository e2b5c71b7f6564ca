// SPDX-License-Identifier: MIT
// A disk that fills up, for one piece of a test: run in a child process
// whose file size limit is bytes and that ignores SIGXFSZ, so that a write
// past the limit fails as on a full disk. POSIX only.
#pragma once
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What job reports, run in such a child; nullopt, and a test failure, when
// the child does not end by itself.
inline std::optional<std::string> reportUnderFileLimit(uint64_t bytes, const std::function<std::string()>& job) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return std::nullopt;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork";
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    struct rlimit lim = {rlim_t(bytes), rlim_t(bytes)};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const std::string report = job();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child ended with status " << status;
    return std::nullopt;
  }
  return report;
}
#endif
