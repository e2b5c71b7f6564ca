// SPDX-License-Identifier: MIT
// Killing a process tree on Linux: the tree is found under /proc (the
// process, its group and session, and every descendant by parent links),
// stopped so it cannot grow, then killed, until nothing of it is left; and
// the trees of the processes that carry a marker in their environment.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "term/term.h"

namespace recomp::term {

namespace {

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

// Whether /proc/<pid>/environ holds an entry that begins with want.
bool environHolds(pid_t pid, const std::string& want) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/environ", int(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string env;
  char buf[65536];
  for (ssize_t n; env.size() < (size_t(1) << 20) && (n = ::read(fd, buf, sizeof buf)) > 0;) env.append(buf, size_t(n));
  ::close(fd);
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, want.size(), want) == 0 && end - at >= want.size()) return true;
    at = end + 1;
  }
  return false;
}

// The user's live processes but us whose environment holds want.
std::vector<ProcInfo> marked(const std::string& want) {
  std::vector<ProcInfo> found;
  const uid_t uid = ::geteuid();
  const pid_t self = ::getpid();
  if (DIR* d = ::opendir("/proc")) {
    while (struct dirent* e = ::readdir(d)) {
      char* end;
      long v = strtol(e->d_name, &end, 10);
      if (*end != 0 || v <= 0 || pid_t(v) == self) continue;
      struct stat st;
      ProcInfo p;
      char path[64];
      snprintf(path, sizeof path, "/proc/%ld", v);
      if (::stat(path, &st) != 0 || st.st_uid != uid || !readStat(pid_t(v), p) || p.state == 'Z' || p.state == 'X')
        continue;
      if (environHolds(pid_t(v), want)) found.push_back(p);
    }
    ::closedir(d);
  }
  return found;
}

}  // namespace

int endMarked(const std::string& name, const std::string& valuePrefix) {
  const std::string want = name + "=" + valuePrefix;
  std::set<std::pair<pid_t, unsigned long long>> ended;
  // Again while more turn up: a tree may have grown while another was killed.
  for (int round = 0; round < 5; round++) {
    std::vector<ProcInfo> found = marked(want);
    if (found.empty()) break;
    for (const ProcInfo& p : found) {
      ended.insert({p.pid, p.start});
      if (!gone(p)) killTree(p.pid);  // still that process, not a later one with its id
    }
  }
  return int(ended.size());
}

void killTree(int64_t pid) {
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

}  // namespace recomp::term
