// SPDX-License-Identifier: MIT
// A file that cannot be removed for a while, as a running game's are: held
// open without FILE_SHARE_DELETE on Windows; elsewhere immutable (which
// binds root too), or, where the file system has no such flag, in a folder
// without its write bit (which binds everyone but root).
#pragma once
#include <cstdint>
#include <string>

class Stuck {
 public:
  explicit Stuck(const std::string& path);
  ~Stuck() { release(); }
  Stuck(const Stuck&) = delete;
  Stuck& operator=(const Stuck&) = delete;
  // False when this system cannot make it so for us.
  bool held() const { return held_; }
  // Removable again.
  void release();

 private:
  std::string path_;
  bool held_ = false;
  bool immutable_ = false;
  intptr_t handle_ = -1;  // a HANDLE, or a descriptor
};
