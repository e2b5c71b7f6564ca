// SPDX-License-Identifier: MIT
#include <windows.h>
// psapi after windows.h
#include <psapi.h>

#include <string>

#include "app/guard.h"
#include "base/text.h"
#include "base/win.h"
#include "base/text.h"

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

static LONG WINAPI onException(EXCEPTION_POINTERS* info) {
  onCrash(strf("exception 0x%08lx at %p", info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress));
  return EXCEPTION_EXECUTE_HANDLER;
}

void installCrashHandlers() { SetUnhandledExceptionFilter(onException); }

}  // namespace recomp::app
