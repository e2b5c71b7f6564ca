// SPDX-License-Identifier: MIT
#include <windows.h>

#include <vector>

#include "base/files.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/syserror.h"
#include "base/text.h"
#include "base/walk.h"
#include "base/win.h"
#include "desktop/uninstall.h"

namespace recomp::desktop {

using namespace base;

namespace {

// Keeps two things in step for each game name: a registry entry under the user's Uninstall key and
// a copy of the installer on disk. Key and file name are both built from the name, which lets
// sweepUninstallers get from a file back to its entry. The sweep spares a copy while its entry
// exists, so the entry has to go first. Deleting or replacing a copy is skipped when it is the
// running program's own file.
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kCopySuffix = "-installer.exe";

std::wstring keyPath(const std::string& key) { return kUninstallKey + widen(key); }

Error regError(const char* what, LSTATUS code) { return sysError(std::string(what), SysCode(code)); }

// GetModuleFileNameW returns the buffer's size when the path was cut off, so a result that fills
// the buffer doubles it and asks again: 260, 520, 1040 characters. Empty when the call fails.
std::string runningProgram() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return narrow(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

// Compares file identities, not path text, so another spelling of the same path still matches.
// False when either file cannot be identified, such as a copy not made yet.
bool isRunningProgram(const std::string& p) {
  FileId a, b;
  return fileIdOf(p, a) && fileIdOf(runningProgram(), b) && a == b;
}

}  // namespace

Error writeInstallEntry(const std::string& key, const InstallEntry& e) {
  HKEY k;
  LSTATUS r = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE, nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return regError("writing the entry in Apps & features", r);
  auto text = [&](const wchar_t* name, const std::string& v) {
    const std::wstring w = widen(v);
    // The size is in bytes and counts the closing null: "1.2" is 4 wide characters, 8 bytes.
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                          DWORD((w.size() + 1) * sizeof(wchar_t)));
  };
  auto number = [&](const wchar_t* name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  };
  // The writes run in this order and a failed one does not stop the rest; the key is closed before
  // the first failure is returned. Values already written stay.
  const LSTATUS results[] = {
      text(L"DisplayName", e.displayName),
      text(L"DisplayIcon", e.displayIcon),
      text(L"DisplayVersion", e.displayVersion),
      text(L"Publisher", e.publisher),
      text(L"InstallLocation", e.installLocation),
      text(L"UninstallString", e.uninstallString),
      text(L"QuietUninstallString", e.quietUninstallString),
      number(L"EstimatedSize", e.estimatedSizeKB),
      number(L"NoModify", 1),
      number(L"NoRepair", 1),
  };
  RegCloseKey(k);
  for (LSTATUS s : results)
    if (s != ERROR_SUCCESS) return regError("writing the entry in Apps & features", s);
  return {};
}

bool hasInstallEntry(const std::string& key) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath(key).c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

Error removeInstallEntry(const std::string& key) {
  LSTATUS r = RegDeleteKeyW(HKEY_CURRENT_USER, keyPath(key).c_str());
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return regError("removing the entry in Apps & features", r);
  return {};
}

std::string uninstallerPath(const std::string& name) {
  const std::string local = cacheDir();
  // A relative path would make the copy's place depend on the current folder.
  if (local.empty() || !paths::isAbs(local)) return "";
  return paths::join({local, kOwnFolder, "uninstall", name + kCopySuffix});
}

Error keepUninstaller(const std::string& name, std::string& copy) {
  // Set before the checks, so the caller has the intended path even when an error is returned.
  copy = uninstallerPath(name);
  if (copy.empty()) return Error::of("No folder for the installer's copy: %LOCALAPPDATA% is not set.");
  const std::string dir = paths::dir(copy);
  if (Error e = makeDirs(dir)) return e;
  std::string foreign;
  if (Error e = findForeignFolder(dir, foreign)) return e;
  if (!foreign.empty())
    return Error::of(foreign + " can be changed by other users of this computer: the installer's copy is not kept there.");
  const std::string self = runningProgram();
  if (self.empty()) return sysError("finding the running program", lastSysCode());
  if (isRunningProgram(copy)) return {};
  // Whole or not at all: a new file beside it, moved over it.
  const std::string made = copy + strf(".tmp%lu", (unsigned long)GetCurrentProcessId());
  if (!CopyFileW(longPath(self).c_str(), longPath(made).c_str(), FALSE)) return sysError("copy", made, lastSysCode());
  if (!MoveFileExW(longPath(made).c_str(), longPath(copy).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The error code is read before DeleteFileW, which could overwrite it.
    Error e = sysError("rename", made, lastSysCode());
    DeleteFileW(longPath(made).c_str());
    return e;
  }
  return {};
}

Error removeUninstaller(const std::string& name) {
  const std::string copy = uninstallerPath(name);
  if (copy.empty() || isRunningProgram(copy)) return {};
  if (Error e = removeFile(copy); e && !e.is(Error::Kind::kNotFound)) return e;
  return {};
}

std::vector<std::string> sweepUninstallers() {
  std::vector<std::string> removed;
  // The name "x" is only there to get a path whose folder can be taken.
  const std::string any = uninstallerPath("x");
  if (any.empty()) return removed;
  const std::string dir = paths::dir(any);
  for (const DirEntry& e : listDir(dir)) {
    if (e.dir || !endsWith(e.name, kCopySuffix)) continue;
    // "dravenhold-installer.exe" loses the 14 characters of the suffix and gives "dravenhold",
    // whose key is "tarnwick-dravenhold".
    const std::string name = e.name.substr(0, e.name.size() - std::string(kCopySuffix).size());
    const std::string p = paths::join({dir, e.name});
    // A copy that runs cannot go; one whose entry is there is in use.
    if (hasInstallEntry(installEntryKey(name)) || isRunningProgram(p) || removeFile(p)) continue;
    // Reached only after removeFile succeeded; a copy that could not be deleted is left out of the
    // list and stays for a later sweep.
    removed.push_back(p);
  }
  return removed;
}

}  // namespace recomp::desktop
