// SPDX-License-Identifier: MIT
// Where DLLs come from on Windows, with a planted DLL (tests/windows/planted_dll.cpp)
// that writes "<its path>.ran" when it is loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/sys.h"
#include "support/testutil.h"

#ifdef _WIN32
#include <windows.h>
// delayimp after windows.h
#include <delayimp.h>

#include "base/paths.h"
#include "base/win.h"
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

#ifdef _WIN32

// The planted DLL is built beside the other Windows tests.
std::string plantedDll(const std::string& here) { return paths::join({here, "..", "windows", "planted.dll"}); }

std::string moduleFolder(HMODULE m) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? paths::dir(narrow(std::wstring(path, n))) : "";
}

// The planted DLL under a name of its own, in the working folder and beside
// this program: after the limit neither is loaded, by name, through a plain
// LoadLibrary or the delay-load helper's hook; by its full path it is.
TEST(DllSearch, AfterTheLimitOnlyTheSystemFolder) {
  limitDllSearch();
  TempDir t;
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::string here = paths::dir(narrow(std::wstring(self, n)));
  const std::string beside = paths::join({here, "tarnwick-beside.dll"});
  const std::string inCwd = paths::join({t.path(), "tarnwick-in-cwd.dll"});
  std::error_code ignored;
  // Left by a run that ended early.
  std::filesystem::remove(beside, ignored);
  std::filesystem::remove(beside + ".ran", ignored);
  std::filesystem::copy_file(plantedDll(here), beside);
  std::filesystem::copy_file(plantedDll(here), inCwd);
  struct Cleanup {
    std::string beside, cwd;
    ~Cleanup() {
      SetCurrentDirectoryW(widen(cwd).c_str());
      std::filesystem::remove(beside);
      std::filesystem::remove(beside + ".ran");
    }
  } cleanup{beside, std::filesystem::current_path().string()};
  ASSERT_TRUE(SetCurrentDirectoryW(widen(t.path()).c_str()));

  for (const char* name : {"tarnwick-beside.dll", "tarnwick-in-cwd.dll"}) {
    EXPECT_EQ(LoadLibraryW(widen(name).c_str()), nullptr) << name;
    DelayLoadInfo info{};
    info.cb = sizeof info;
    info.szDll = name;
    EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info), nullptr) << name;
  }
  EXPECT_EQ(slurp(beside + ".ran") + slurp(inCwd + ".ran"), "");

  HMODULE planted = LoadLibraryW(widen(inCwd).c_str());
  ASSERT_NE(planted, nullptr);
  EXPECT_NE(slurp(inCwd + ".ran"), "");
  FreeLibrary(planted);
}

// The hook loads a system DLL from the system folder, and has no say in
// the helper's other steps.
TEST(DllSearch, TheDelayLoadHookTakesTheSystemsDll) {
  DelayLoadInfo info{};
  info.cb = sizeof info;
  info.szDll = "winhttp.dll";
  FARPROC got = __pfnDliNotifyHook2(dliNotePreLoadLibrary, &info);
  ASSERT_NE(got, nullptr);
  HMODULE dll = reinterpret_cast<HMODULE>(reinterpret_cast<void*>(got));
  wchar_t sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  EXPECT_TRUE(std::filesystem::equivalent(moduleFolder(dll), narrow(std::wstring(sys, n))));
  FreeLibrary(dll);
  EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreGetProcAddress, &info), nullptr);
}

#endif

}  // namespace
