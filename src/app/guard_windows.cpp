// SPDX-License-Identifier: MIT
#include <windows.h>
// psapi after windows.h
#include <psapi.h>

#include <ctime>
#include <string>

#include "app/guard.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "base/win.h"

namespace recomp::app {

using base::narrow;
using base::strf;

// Frames as module+offset: no symbols ship with the executable.
std::string stackTrace() {
  void* frames[64];
  USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; i++) {
    HMODULE mod = nullptr;
    wchar_t name[MAX_PATH] = L"?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(frames[i]), &mod)) {
      GetModuleFileNameW(mod, name, MAX_PATH);
    }
    std::string file = narrow(name);
    size_t slash = file.find_last_of("\\/");
    if (slash != std::string::npos) file = file.substr(slash + 1);
    out += strf("\t%s+0x%llx\n", file.c_str(),
                (unsigned long long)(static_cast<char*>(frames[i]) - reinterpret_cast<char*>(mod)));
  }
  return out;
}

namespace {

// Set once at start-up, before the filter is installed; only read by it.
HANDLE logFile = INVALID_HANDLE_VALUE, markFile = INVALID_HANDLE_VALUE;
int64_t zoneOffset = 0;

void put(HANDLE h, const char* p, size_t n) {
  DWORD done = 0;
  if (h != INVALID_HANDLE_VALUE && h) WriteFile(h, p, DWORD(n), &done, nullptr);
}

// Appends v in hexadecimal, with no allocation.
void putHex(char*& p, char* end, unsigned long long v) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v && n < 16);
  while (n > 0 && p < end) *p++ = digits[--n];
}

// Runs in a crashed process, where the heap may be what broke: stack
// buffers and handles opened at start-up only, no allocation and no window
// (other threads would go on running while a box waited). The line goes to
// standard error, the log and the mark, the frames (module+offset) to the
// log; then the process ends with the exception's code, and the next start
// tells the user.
LONG WINAPI onException(EXCEPTION_POINTERS* info) {
  char what[64] = "exception 0x";
  char* p = what + 12;
  char* end = what + sizeof what - 1;
  putHex(p, end, info->ExceptionRecord->ExceptionCode);
  for (const char* s = " at 0x"; *s && p < end;) *p++ = *s++;
  putHex(p, end, reinterpret_cast<unsigned long long>(info->ExceptionRecord->ExceptionAddress));
  *p = 0;
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const int64_t unixTime = int64_t((ULONGLONG(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000000ULL) - 11644473600LL;
  char line[160];
  const size_t n = crashLine(line, sizeof line, unixTime, zoneOffset, what);
  put(GetStdHandle(STD_ERROR_HANDLE), line, n);
  put(logFile, line, n);
  void* frames[64];
  const USHORT count = CaptureStackBackTrace(0, 64, frames, nullptr);
  for (USHORT i = 0; i < count; i++) {
    HMODULE mod = nullptr;
    wchar_t wide[MAX_PATH] = L"?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(frames[i]), &mod))
      GetModuleFileNameW(mod, wide, MAX_PATH);
    const wchar_t* base = wide;
    for (const wchar_t* c = wide; *c; c++)
      if (*c == L'\\' || *c == L'/') base = c + 1;
    char frame[MAX_PATH * 3 + 32];
    int len = WideCharToMultiByte(CP_UTF8, 0, base, -1, frame + 1, MAX_PATH * 3, nullptr, nullptr);
    frame[0] = '\t';
    char* f = frame + (len > 0 ? len : 1);  // over the terminating NUL
    char* fend = frame + sizeof frame - 1;
    for (const char* s = "+0x"; *s && f < fend;) *f++ = *s++;
    putHex(f, fend, static_cast<unsigned long long>(static_cast<char*>(frames[i]) - reinterpret_cast<char*>(mod)));
    *f++ = '\n';
    put(logFile, frame, size_t(f - frame));
  }
  put(markFile, line, n);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installCrashHandlers() {
  zoneOffset = base::utcOffset(std::time(nullptr));
  // Open until the process ends.
  static base::File log, mark;
  const std::string logPath = base::logPath();
  if (!logPath.empty() && !log.isOpen() && !log.openAppend(logPath)) logFile = reinterpret_cast<HANDLE>(log.handle());
  if (!logPath.empty() && !mark.isOpen() && !mark.openAppend(crashMarkPath()))
    markFile = reinterpret_cast<HANDLE>(mark.handle());
  SetUnhandledExceptionFilter(onException);
}

}  // namespace recomp::app
