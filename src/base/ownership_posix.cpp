// SPDX-License-Identifier: MIT
#include <errno.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "base/ownership.h"
#include "base/paths.h"
#include "base/syserror.h"

namespace recomp::base {

namespace {

// The user, or root, who can do anything anyway.
bool trusted(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Whether the group gid is the user's private group: the user's primary
// group, named as the user, with no other member. Systems that give each
// user such a group make its folders group-writable (a umask of 002), and
// nobody else is in it.
bool privateGroup(gid_t gid) {
  std::vector<char> buf(16384);
  struct passwd pw, *pwp = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &pwp) != 0 || !pwp || pw.pw_gid != gid) return false;
  const std::string user = pw.pw_name;
  std::vector<char> gbuf(65536);
  struct group gr, *grp = nullptr;
  if (::getgrgid_r(gid, &gr, gbuf.data(), gbuf.size(), &grp) != 0 || !grp || user != gr.gr_name) return false;
  for (char** m = gr.gr_mem; *m; ++m)
    if (user != *m) return false;
  return true;
}

// Whether someone else may add, remove or rename entries in the folder.
// (A POSIX ACL that lets others write shows as its mask in the group bits.)
bool othersMayWrite(const struct stat& dir) {
  return (dir.st_mode & S_IWOTH) || ((dir.st_mode & S_IWGRP) && !privateGroup(dir.st_gid));
}

// Who could remove or rename, in the folder dir, the entry reached through
// it (a folder or a link): nobody else when dir is a trusted user's and no
// one else may write in it, or it is sticky (only an entry's owner may then
// remove it) and the entry is a trusted user's.
enum class Way { kSafe, kFolder, kEntry };  // kFolder: dir's fault; kEntry: the entry's owner's
Way wayThrough(const struct stat& dir, const struct stat& entry) {
  if (!trusted(dir.st_uid)) return Way::kFolder;
  if (!othersMayWrite(dir)) return Way::kSafe;
  if (!(dir.st_mode & S_ISVTX)) return Way::kFolder;
  return trusted(entry.st_uid) ? Way::kSafe : Way::kEntry;
}

// The folder itself: the user's, and nobody else may add to it.
bool ownFolder(const struct stat& dir) { return dir.st_uid == ::geteuid() && !othersMayWrite(dir); }

std::vector<std::string> elements(const std::string& p) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') continue;
    if (i > start) out.push_back(p.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

// The way is walked as the system resolves it, one element at a time from
// "/", and each link is followed by hand, so that the folders that hold a
// link are looked at as well as those it leads through.
Error findForeignFolder(const std::string& p, std::string& foreign) {
  foreign.clear();
  if (p.empty() || p.find('\0') != std::string::npos) return sysError("stat", p, EINVAL);
  std::string start = p;
  if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return sysError("getcwd", p);
    start = joined(cwd, p);
  }
  std::deque<std::string> rest;
  for (std::string& e : elements(start)) rest.push_back(std::move(e));
  std::string cur = "/";  // the folder reached so far, with no link in it
  struct stat curSt;
  if (::lstat("/", &curSt) != 0) return sysError("stat", "/");
  int links = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // cur holds no link, so its parent is where ".." leads.
      size_t cut = cur.rfind('/');
      cur = cut == 0 ? "/" : cur.substr(0, cut);
      if (::lstat(cur.c_str(), &curSt) != 0) return sysError("stat", cur);
      continue;
    }
    const std::string next = joined(cur, name);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // not made yet: cur takes its place
      return sysError("stat", next);
    }
    if (Way w = wayThrough(curSt, st); w != Way::kSafe) {
      foreign = w == Way::kFolder ? cur : next;
      return {};
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return sysError("stat", p, ELOOP);
      std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
      ssize_t n = ::readlink(next.c_str(), buf.data(), buf.size());
      if (n < 0) return sysError("readlink", next);
      if (size_t(n) >= buf.size()) return sysError("readlink", next, ENAMETOOLONG);
      const std::string target(buf.data(), size_t(n));
      std::vector<std::string> els = elements(target);
      rest.insert(rest.begin(), els.begin(), els.end());
      if (!target.empty() && target[0] == '/') {
        cur = "/";
        if (::lstat("/", &curSt) != 0) return sysError("stat", "/");
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) break;  // a file where a folder goes: the writes fail later
    cur = next;
    curSt = st;
  }
  if (!ownFolder(curSt)) foreign = cur;
  return {};
}

// The folder that holds the file, then the file; a link is followed one
// step at a time, each step's folder checked too.
Error findForeignFile(const std::string& p, std::string& foreign) {
  foreign.clear();
  if (p.empty() || p.find('\0') != std::string::npos) return sysError("stat", p, EINVAL);
  std::string at = p;
  for (int links = 0;; links++) {
    if (Error e = findForeignFolder(paths::dir(at), foreign); e || !foreign.empty()) return e;
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return sysError("stat", at);
    if (S_ISREG(st.st_mode)) {
      if (!trusted(st.st_uid) || othersMayWrite(st)) foreign = at;
      return {};
    }
    if (!S_ISLNK(st.st_mode)) return Error::of(at + ": not a plain file");
    if (links == 40) return sysError("stat", p, ELOOP);
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
    if (n < 0) return sysError("readlink", at);
    if (size_t(n) >= buf.size()) return sysError("readlink", at, ENAMETOOLONG);
    const std::string target(buf.data(), size_t(n));
    at = !target.empty() && target[0] == '/' ? target : joined(paths::dir(at), target);
  }
}

}  // namespace recomp::base
