// SPDX-License-Identifier: MIT
// base/files.h on Windows: the calls by path. The open file and its lock
// are in openfile_windows.cpp, the files made new in newfile_windows.cpp.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/files_windows.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/win.h"

namespace recomp::base {

namespace {

Error writeNew(const std::string& p, const std::string& data, DWORD disposition, bool flush) {
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  Error e = writeAll(h, p, data.data(), data.size());
  if (!e && flush && !FlushFileBuffers(h)) e = sysError("sync", p);
  if (!CloseHandle(h) && !e) e = sysError("close", p);
  return e;
}

// The attributes of what p names, following a link or junction to its
// target as the POSIX stat does.
bool followedAttributes(const std::string& p, DWORD& attrs) {
  std::wstring w = longPath(p);
  attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return false;
  attrs = info.dwFileAttributes;
  return true;
}

// The security every folder of ours is made with: a protected DACL that
// lets in only the user, SYSTEM and the Administrators, each with full
// control handed on to all that is made inside, as the user's profile
// folder has it. Null when the user's SID cannot be read: the folder then
// inherits from its parent, as any other would.
class OwnFolderSecurity {
 public:
  OwnFolderSecurity() {
    static const std::wstring sddl = [] {
      std::wstring user;
      HANDLE token = nullptr;
      if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
      BYTE buf[512];
      DWORD n = 0;
      wchar_t* text = nullptr;
      if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &n) &&
          ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
        user = text;
        LocalFree(text);
      }
      CloseHandle(token);
      if (user.empty()) return user;
      return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
    }();
    if (!sddl.empty() &&
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sa_.lpSecurityDescriptor,
                                                             nullptr))
      sa_.nLength = sizeof sa_;
  }
  ~OwnFolderSecurity() {
    if (sa_.lpSecurityDescriptor) LocalFree(sa_.lpSecurityDescriptor);
  }
  OwnFolderSecurity(const OwnFolderSecurity&) = delete;
  OwnFolderSecurity& operator=(const OwnFolderSecurity&) = delete;
  SECURITY_ATTRIBUTES* get() { return sa_.lpSecurityDescriptor ? &sa_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES sa_{};
};

}  // namespace

bool isDir(const std::string& p) {
  DWORD attrs = 0;
  return !p.empty() && followedAttributes(p, attrs) && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const std::string& p) {
  DWORD attrs = 0;
  return !p.empty() && followedAttributes(p, attrs) && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool pathExists(const std::string& p) {
  return !p.empty() && GetFileAttributesW(longPath(p).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<DirEntry> listDir(const std::string& p) {
  std::vector<DirEntry> out;
  if (p.empty()) return out;
  std::wstring pattern = longPath(p);
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    // A junction or a link to a folder is not a folder here: links are not followed.
    bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    out.push_back({narrow(name), dir});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Error freeSpace(const std::string& p, uint64_t& bytes) {
  bytes = 0;
  for (std::string cur = p.empty() ? "." : p;;) {
    ULARGE_INTEGER avail;
    std::wstring w = longPath(cur);
    if (w.back() != L'\\') w += L'\\';  // a folder's path, as the call wants it
    if (GetDiskFreeSpaceExW(w.c_str(), &avail, nullptr, nullptr)) {
      bytes = avail.QuadPart;
      return {};
    }
    DWORD code = GetLastError();
    std::string parent = paths::dir(cur);
    if ((code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) || parent == cur)
      return sysError("free space of", cur, code);
    cur = std::move(parent);
  }
}

bool fileRoom(const std::string& p, uint64_t& bytes, bool& onlyName) {
  if (p.empty()) return false;
  // Without backup semantics a folder does not open; a link opens as itself.
  HANDLE h = CreateFileW(longPath(p).c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO info{};
  bool ok = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
            GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
            !(tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  CloseHandle(h);
  if (!ok) return false;
  bytes = uint64_t(info.AllocationSize.QuadPart);
  onlyName = info.NumberOfLinks == 1;
  return true;
}

Error readFile(const std::string& p, std::string& out) {
  out.clear();
  // A folder cannot be opened without backup semantics: it fails here.
  HANDLE h = CreateFileW(longPath(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  Error e;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      e = sysError("read", p);
      break;
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  CloseHandle(h);
  if (e) out.clear();
  return e;
}

Error writeFile(const std::string& p, const std::string& data, unsigned) { return writeNew(p, data, CREATE_ALWAYS, false); }

// Windows has no permission bits to set; the read-only attribute stays as it is.
Error setMode(const std::string&, unsigned) { return {}; }

Error appendFile(const std::string& p, const std::string& data) {
  File f;
  if (Error e = f.openAppend(p)) return e;
  DWORD n = 0;
  return WriteFile(reinterpret_cast<HANDLE>(f.handle()), data.data(), DWORD(data.size()), &n, nullptr) &&
                 n == DWORD(data.size())
             ? Error()
             : sysError("write", p);
}

Error removeFile(const std::string& p) {
  if (!DeleteFileW(longPath(p).c_str())) return sysError("remove", p);
  return {};
}

// No call makes a whole disk durable without administrator's rights:
// each file that must last is flushed by itself.
Error syncDisks(const std::vector<std::string>&) { return {}; }

Error makeDirs(const std::string& p) {
  // Walk up to the deepest folder that exists, then make the rest downwards.
  std::vector<std::string> missing;
  for (std::string cur = p;;) {
    DWORD attrs = GetFileAttributesW(longPath(cur).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (attrs & FILE_ATTRIBUTE_DIRECTORY) break;
      return sysError("mkdir", cur, ERROR_DIRECTORY);
    }
    missing.push_back(cur);
    std::string parent = paths::dir(cur);
    if (parent == cur || parent.size() <= 3) break;
    cur = std::move(parent);
  }
  OwnFolderSecurity own;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(longPath(*it).c_str(), own.get()) && GetLastError() != ERROR_ALREADY_EXISTS)
      return sysError("mkdir", *it);
  }
  return {};
}

}  // namespace recomp::base
