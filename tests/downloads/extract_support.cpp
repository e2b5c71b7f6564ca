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

#ifdef _WIN32
// Under Wine: a POSIX link made by ln, which Wine starts as it starts any
// POSIX program, on the POSIX paths Wine maps the two to. The program is
// not waited for through its handle (Wine gives none that waits), so a
// marker file made after the link says when it is there.
static bool makeWineLink(const std::string& target, const std::string& link) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  auto posix = [&](const std::string& p) {
    char* u = unixName(widen(paths::dir(p)).c_str());
    std::string out = u ? std::string(u) + "/" + paths::base(p) : "";
    if (u) HeapFree(GetProcessHeap(), 0, u);
    return out;
  };
  const std::string marker = link + ".made";
  std::string t = posix(target), l = posix(link), m = posix(marker);
  if (t.empty() || l.empty() || m.empty()) return false;
  std::wstring cmd = widen("/bin/sh -c \"ln -s '" + t + "' '" + l + "' && touch '" + m + "'\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 200 && !fileExists(marker); i++) Sleep(50);
  return removeFile(marker).kind() == Error::Kind::kNone;
}
#endif

bool makeLink(const std::string& target, const std::string& link, bool dir) {
#ifdef _WIN32
  DWORD flags = (dir ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (underWine()) return makeWineLink(target, link);
  if (!CreateSymbolicLinkW(longPath(link).c_str(), longPath(target).c_str(), flags)) return false;
  DWORD attrs = GetFileAttributesW(longPath(link).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  (void)dir;
  return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

bool isLink(const std::string& p) {
#ifdef _WIN32
  DWORD attrs = GetFileAttributesW(longPath(p).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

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
