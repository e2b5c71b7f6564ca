// SPDX-License-Identifier: MIT
#include "extract_support.h"

#include <filesystem>
#include <functional>

#include "base/files.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win.h"
#else
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace extracttest {

std::string native(const std::string& slashed) {
  std::string s = slashed;
  if (kWindows)
    for (char& c : s)
      if (c == '/') c = '\\';
  return s;
}

bool exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(p), ec));
}

#ifndef _WIN32
unsigned modeOf(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
unsigned currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}
#endif

void onSmallStack(std::function<void()> job) {
#ifdef _WIN32
  HANDLE h = CreateThread(
      nullptr, size_t(1) << 20,
      [](void* j) -> DWORD {
        (*static_cast<std::function<void()>*>(j))();
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(h, nullptr);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* j) -> void* {
                  (*static_cast<std::function<void()>*>(j))();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
#endif
}


bool hardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
  return CreateHardLinkW(longPath(link).c_str(), longPath(existing).c_str(), nullptr);
#else
  return ::link(existing.c_str(), link.c_str()) == 0;
#endif
}

}  // namespace extracttest
