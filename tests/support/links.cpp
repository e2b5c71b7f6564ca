// SPDX-License-Identifier: MIT
#include "support/links.h"

#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include "base/win.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace recomp;
using namespace recomp::base;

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

bool makeJunction(const std::string& target, const std::string& link) {
#ifdef _WIN32
  if (underWine()) return makeLink(target, link, true);
  if (!CreateDirectoryW(longPath(link).c_str(), nullptr)) return false;
  HANDLE h = CreateFileW(longPath(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A mount point's reparse data: the target's NT path, then an empty
  // printed name.
  const std::wstring nt = L"\\??\\" + widen(target);
  const WORD bytes = WORD(nt.size() * sizeof(wchar_t));
  std::vector<char> buf(8 + 8 + bytes + 2 * sizeof(wchar_t), 0);
  auto put16 = [&](size_t at, WORD v) { memcpy(buf.data() + at, &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  memcpy(buf.data(), &tag, 4);
  put16(4, WORD(buf.size() - 8));       // the data's length
  put16(8, 0);                          // the target's offset
  put16(10, bytes);                     // and length
  put16(12, WORD(bytes + sizeof(wchar_t)));  // the printed name's offset
  put16(14, 0);                         // and length
  memcpy(buf.data() + 16, nt.data(), bytes);
  DWORD got = 0;
  const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), DWORD(buf.size()), nullptr, 0, &got, nullptr);
  CloseHandle(h);
  return ok && isLink(link);
#else
  return makeLink(target, link, true);
#endif
}

bool hardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
  return CreateHardLinkW(longPath(link).c_str(), longPath(existing).c_str(), nullptr);
#else
  return ::link(existing.c_str(), link.c_str()) == 0;
#endif
}
