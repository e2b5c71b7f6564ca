// SPDX-License-Identifier: MIT
#include <windows.h>
// delayimp after windows.h
#include <delayimp.h>

#include <vector>

#include "base/files.h"
#include "base/sys.h"
#include "base/win.h"

namespace recomp::base {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring longPath(const std::string& p) {
  std::string form = longPathForm(p);
  if (!form.empty()) return widen(form);
  std::wstring w = widen(p);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  form = longPathForm(narrow(full));
  return form.empty() ? full : widen(form);
}

std::string getEnv(const char* name) {
  std::wstring wname = widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::vector<wchar_t> buf(n);
  DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  if (got == 0 || got >= n) return "";
  return narrow(std::wstring(buf.data(), got));
}

bool setEnv(const char* name, const std::string& value) {
  std::wstring wname = widen(name), wvalue = widen(value);
  // Keep the C runtime's copy in step with the process environment block.
  _wputenv_s(wname.c_str(), wvalue.c_str());
  return SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) != 0;
}

void limitDllSearch() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

std::string systemFolder() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // Not expected to fail; the usual folder then, still a full path: a bare
  // name would be looked for on PATH.
  return n > 0 && n < MAX_PATH ? narrow(std::wstring(dir, n)) : "C:\\Windows\\System32";
}

std::string configDir() { return getEnv("APPDATA"); }

std::string cacheDir() { return getEnv("LOCALAPPDATA"); }

std::string homeDir() { return getEnv("USERPROFILE"); }

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring w(buf, n);
  while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  return narrow(w);
}

}  // namespace recomp::base

// The delay-load helper's hook: a delay-loaded DLL (sys.h's limitDllSearch)
// comes from the system folder and nowhere else, even if it is first called
// before main's first statement. When this load fails the helper tries its
// own LoadLibraryA, which after limitDllSearch searches the system folder
// alone as well, and then raises its exception: a system DLL is missing.
// Defined beside functions every executable of ours calls, so the linker
// takes this definition, not the empty one of the C runtime's library.
namespace {

FARPROC WINAPI loadFromSystemFolder(unsigned note, PDelayLoadInfo info) {
  if (note != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  const std::string name = info->szDll;
  HMODULE dll = LoadLibraryExW(recomp::base::widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(dll));
}

}  // namespace

// delayimp.h declares it extern "C"; this is its definition.
PfnDliHook __pfnDliNotifyHook2 = loadFromSystemFolder;
