// SPDX-License-Identifier: MIT
// Another user and a shared group, for the tests' rows that give a file or
// a folder away (which only root can do). POSIX only.
#pragma once
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

// The user nobody, or 65534 where the system names none.
inline uid_t nobody() {
  const struct passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : uid_t(65534);
}

// A group that is not this user's own: users, or nogroup, or 65534.
inline gid_t sharedGroup() {
  for (const char* name : {"users", "nogroup"})
    if (const struct group* gr = ::getgrnam(name)) return gr->gr_gid;
  return gid_t(65534);
}
#endif
