// SPDX-License-Identifier: MIT
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "base/ownership.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/win.h"

namespace recomp::base {

namespace {

using Sid = std::vector<BYTE>;

bool sidOf(const wchar_t* text, Sid& out) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text, &sid)) return false;
  const BYTE* b = static_cast<const BYTE*>(sid);
  out.assign(b, b + GetLengthSid(sid));
  LocalFree(sid);
  return true;
}

Sid copySid(PSID sid) {
  const BYTE* b = static_cast<const BYTE*>(sid);
  return Sid(b, b + GetLengthSid(sid));
}

// Who counts as the user: the user, and the administrators (SYSTEM, the
// Administrators, TrustedInstaller), who can do anything anyway.
struct Trust {
  std::vector<Sid> owners;  // may own a folder on the way
  std::vector<Sid> aces;    // may be granted changes: the owners, and the owner stand-ins

  bool init(std::vector<Sid> users) {
    owners = std::move(users);
    for (const wchar_t* s : {L"S-1-5-18", L"S-1-5-32-544", L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
      Sid sid;
      if (!sidOf(s, sid)) return false;
      owners.push_back(std::move(sid));
    }
    aces = owners;
    // CREATOR OWNER becomes the owner of what is made, and OWNER RIGHTS
    // stands for the owner, who is checked already.
    for (const wchar_t* s : {L"S-1-3-0", L"S-1-3-4"}) {
      Sid sid;
      if (!sidOf(s, sid)) return false;
      aces.push_back(std::move(sid));
    }
    return true;
  }

  static bool in(const std::vector<Sid>& set, PSID sid) {
    for (const Sid& s : set)
      if (EqualSid(const_cast<BYTE*>(s.data()), sid)) return true;
    return false;
  }
};

// The user of this process and the owner it gives what it makes (the
// Administrators, for an elevated administrator).
bool processTrust(Trust& t, DWORD& code) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    code = GetLastError();
    return false;
  }
  std::vector<Sid> users;
  for (TOKEN_INFORMATION_CLASS c : {TokenUser, TokenOwner}) {
    std::vector<BYTE> buf(512);
    DWORD n = 0;
    if (!GetTokenInformation(token, c, buf.data(), DWORD(buf.size()), &n)) {
      buf.resize(n);
      if (!GetTokenInformation(token, c, buf.data(), DWORD(buf.size()), &n)) {
        code = GetLastError();
        CloseHandle(token);
        return false;
      }
    }
    PSID sid = c == TokenUser ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid
                              : reinterpret_cast<TOKEN_OWNER*>(buf.data())->Owner;
    users.push_back(copySid(sid));
  }
  CloseHandle(token);
  if (!t.init(std::move(users))) {
    code = GetLastError();
    return false;
  }
  return true;
}

// Rights that change what a folder holds: add a file or a folder, remove
// or rename one. (FILE_ADD_FILE is FILE_WRITE_DATA, which, passed on to a
// file, changes its contents.)
constexpr DWORD kChangesEntries = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
// Rights over the folder itself: remove or rename it, change its DACL or
// owner (and with them everything).
constexpr DWORD kChangesItself = DELETE | WRITE_DAC | WRITE_OWNER;

bool letsOthersChange(PSECURITY_DESCRIPTOR sd, const Trust& t, bool itself) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner || !Trust::in(t.owners, owner)) return true;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // No DACL at all lets everyone do everything.
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) return true;
  GENERIC_MAPPING map = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  // On the way, what counts is whether the entry p is reached by can be
  // removed or renamed: adding entries beside it does not matter (the root
  // of a drive lets every user add folders).
  const DWORD bad = itself ? kChangesEntries | kChangesItself : FILE_DELETE_CHILD | kChangesItself;
  for (DWORD i = 0; i < dacl->AceCount; i++) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return true;
    const auto* head = static_cast<const ACE_HEADER*>(ace);
    // The folder itself also hands its inheritable ACEs on to everything
    // made in it; for one on the way only those that apply to it count.
    if (!itself && (head->AceFlags & INHERIT_ONLY_ACE)) continue;
    // Every ACE that grants has its mask first; denials take nothing away
    // here, which errs on the safe side.
    const bool grants = head->AceType == ACCESS_ALLOWED_ACE_TYPE || head->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                        head->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                        head->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                        head->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
    if (!grants) continue;
    DWORD mask = static_cast<const ACCESS_ALLOWED_ACE*>(ace)->Mask;
    MapGenericMask(&mask, &map);
    if (!(mask & bad)) continue;
    // Only the plain kinds hold their SID right after the mask; a kind
    // whose SID sits elsewhere is taken to be someone else.
    if (head->AceType != ACCESS_ALLOWED_ACE_TYPE && head->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) return true;
    PSID sid = const_cast<DWORD*>(&static_cast<const ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    if (!Trust::in(t.aces, sid)) return true;
  }
  return false;
}

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens p to read its security (follow: through a link to its target;
// else the entry itself) and applies the rule; attrs gets its attributes.
Error checkOne(const std::string& p, bool follow, bool itself, const Trust& t, bool& others, DWORD* attrs = nullptr) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(longPath(p).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING, flags,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  Error e;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD code = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, nullptr, nullptr, &sd);
  if (code != ERROR_SUCCESS) {
    e = sysError("read the security of", p, code);
  } else {
    others = letsOthersChange(sd, t, itself);
    LocalFree(sd);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!e && attrs) {
    if (GetFileInformationByHandle(h, &info))
      *attrs = info.dwFileAttributes;
    else
      e = sysError("stat", p);
  }
  CloseHandle(h);
  return e;
}

// Where p really is, every link and junction on its way resolved.
Error finalPath(const std::string& p, std::string& out) {
  HANDLE h = CreateFileW(longPath(p).c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", p);
  std::vector<wchar_t> buf(32768);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  DWORD code = GetLastError();
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return sysError("resolve", p, code);
  out = narrow(std::wstring(buf.data(), n));
  if (out.rfind("\\\\?\\UNC\\", 0) == 0)
    out = "\\\\" + out.substr(8);
  else if (out.rfind("\\\\?\\", 0) == 0)
    out = out.substr(4);
  return {};
}

// Every folder above p, up to the root of its drive or share, by the rule
// for folders on the way; foreign gets the first that others could change.
Error checkWayUp(const std::string& p, const Trust& t, std::string& foreign, bool& sawLink) {
  for (std::string a = p;;) {
    std::string up = paths::dir(a);
    if (up == a || up.empty() || up == ".") return {};
    a = up;
    bool others = false;
    DWORD attrs = 0;
    if (Error e = checkOne(a, false, false, t, others, &attrs)) return e;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) sawLink = true;
    if (others) {
      foreign = a;
      return {};
    }
  }
}

// p made full and clean.
Error fullPath(const std::string& p, std::string& out) {
  std::wstring w = widen(p);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  std::vector<wchar_t> buf(n + 1);
  n = GetFullPathNameW(w.c_str(), DWORD(buf.size()), buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return sysError("find the full path of", p);
  out = paths::clean(narrow(std::wstring(buf.data(), n)));
  return {};
}

}  // namespace

Error findForeignFolder(const std::string& p, std::string& foreign) {
  foreign.clear();
  if (p.empty() || p.find('\0') != std::string::npos) return sysError("stat", p, ERROR_INVALID_NAME);
  Trust t;
  DWORD code = 0;
  if (!processTrust(t, code)) return sysError("read this user's identity", code);
  std::string f;
  if (Error e = fullPath(p, f)) return e;
  // The deepest folder that exists takes the place of what is not made yet.
  for (;;) {
    DWORD attrs = GetFileAttributesW(longPath(f).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) break;
    DWORD err = GetLastError();
    if (attrs == INVALID_FILE_ATTRIBUTES && err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      return sysError("stat", f, err);
    std::string up = paths::dir(f);
    if (up == f) return sysError("stat", f, err);
    f = up;
  }
  // The entry itself (a link or junction is looked at as itself), the
  // folder it is, then the way up to it as written.
  bool others = false, sawLink = false;
  DWORD attrs = 0;
  if (Error e = checkOne(f, false, false, t, others, &attrs)) return e;
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) sawLink = true;
  if (!others)
    if (Error e = checkOne(f, true, true, t, others)) return e;
  if (others) {
    foreign = f;
    return {};
  }
  if (Error e = checkWayUp(f, t, foreign, sawLink)) return e;
  if (!foreign.empty() || !sawLink) return {};
  // A link or junction on the way leads elsewhere: that way counts too.
  std::string real;
  if (Error e = finalPath(f, real)) return e;
  return checkWayUp(paths::clean(real), t, foreign, sawLink);
}

// The folder that holds the file, then the file: the entry itself (a link
// looked at as itself), then what it leads to by the rule for a folder
// itself, whose rights to add entries are, on a file, the rights to write
// it; a link's target is held by a folder that is checked too.
Error findForeignFile(const std::string& p, std::string& foreign) {
  foreign.clear();
  if (p.empty() || p.find('\0') != std::string::npos) return sysError("stat", p, ERROR_INVALID_NAME);
  std::string f;
  if (Error e = fullPath(p, f)) return e;
  if (Error e = findForeignFolder(paths::dir(f), foreign); e || !foreign.empty()) return e;
  Trust t;
  DWORD code = 0;
  if (!processTrust(t, code)) return sysError("read this user's identity", code);
  bool others = false;
  DWORD attrs = 0;
  if (Error e = checkOne(f, false, true, t, others, &attrs)) return e;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Error::of(f + ": not a plain file");
  if (!others)
    if (Error e = checkOne(f, true, true, t, others)) return e;
  if (others) {
    foreign = f;
    return {};
  }
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
  std::string real;
  if (Error e = finalPath(f, real)) return e;
  return findForeignFolder(paths::dir(paths::clean(real)), foreign);
}

bool othersCanChange(const std::string& sddl, const std::string& user, bool itself) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(sddl).c_str(), SDDL_REVISION_1, &sd, nullptr))
    return true;
  Sid u;
  Trust t;
  bool others = !sidOf(widen(user).c_str(), u) || !t.init({u}) || letsOthersChange(sd, t, itself);
  LocalFree(sd);
  return others;
}

}  // namespace recomp::base
