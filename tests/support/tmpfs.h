// SPDX-License-Identifier: MIT
// A small filesystem of the test's own that fills up for real: a tmpfs of a
// given size mounted on a fresh folder, unmounted at the end. It takes root
// (or CAP_SYS_ADMIN), as the tests have on CI; elsewhere mounted() is false
// and why() says why, for the test's skip.
#pragma once
#ifndef _WIN32
#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/testutil.h"

class Tmpfs {
 public:
  explicit Tmpfs(uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("no tmpfs of the test's own (mount: ") + std::strerror(errno) + "; it takes root)";
    }
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};
#endif
