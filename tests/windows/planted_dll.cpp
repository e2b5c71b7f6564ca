// SPDX-License-Identifier: MIT
// A DLL planted under the name of a system DLL (winhttp.dll, oleacc.dll,
// ...) beside a program or in its working folder. Loaded, it appends the
// command line of the process that loaded it to "<its own path>.ran", so a
// test sees which planted file ran and in which program. It exports nothing:
// whoever loads it in place of the system's would fail at the first call.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD why, LPVOID) {
  if (why != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  std::wstring marker = std::wstring(path, n) + L".ran";
  HANDLE f = CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return TRUE;
  const wchar_t* line = GetCommandLineW();
  int len = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(len > 0 ? size_t(len - 1) : 0, '\0');
  if (len > 1) WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), len, nullptr, nullptr);
  text += "\r\n";
  DWORD wrote = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &wrote, nullptr);
  CloseHandle(f);
  return TRUE;
}
