// SPDX-License-Identifier: MIT
// See slow_close_windows.h. A close is delayed when the handle is a file on
// a disk (not a folder) granted write access, as slow_close_shim delays a
// close of a regular file open for writing. On Windows the wait is a
// high-resolution waitable timer (Windows 10 1803 and later), so 1 ms is not
// rounded up to the 15.6 ms of Sleep's default tick; under Wine it is Sleep,
// which there waits as nanosleep does (1.07 ms for 1 ms, where Wine's
// timers, served by wineserver, take 1.17 ms).
#include "slow_close_windows.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace slowclose {
namespace {

using CloseFn = BOOL(WINAPI*)(HANDLE);
using QueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

CloseFn realClose = nullptr;
QueryObjectFn queryObject = nullptr;
LONGLONG delayTicks = 0;  // in 100 ns units
bool underWine = false;
std::atomic<uint64_t> count{0};
std::atomic<uint64_t> waitedCounts{0};  // QueryPerformanceCounter units

bool writtenFile(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  PUBLIC_OBJECT_BASIC_INFORMATION basic{};
  ULONG len = 0;
  if (queryObject(h, ObjectBasicInformation, &basic, sizeof basic, &len) != 0) return false;
  if (!(basic.GrantedAccess & (FILE_WRITE_DATA | FILE_APPEND_DATA))) return false;
  FILE_BASIC_INFO info{};
  return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
         !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

void wait() {
  thread_local HANDLE timer = [] {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return t ? t : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }();
  LARGE_INTEGER t0, t1, due;
  QueryPerformanceCounter(&t0);
  due.QuadPart = -delayTicks;  // relative
  if (!underWine && timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
    WaitForSingleObject(timer, INFINITE);
  else
    Sleep(DWORD((delayTicks + 9999) / 10000));
  QueryPerformanceCounter(&t1);
  count.fetch_add(1, std::memory_order_relaxed);
  waitedCounts.fetch_add(uint64_t(t1.QuadPart - t0.QuadPart), std::memory_order_relaxed);
}

BOOL WINAPI slowClose(HANDLE h) {
  if (delayTicks > 0 && writtenFile(h)) wait();
  return realClose(h);
}

}  // namespace

bool install(unsigned delayUs) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  queryObject = reinterpret_cast<QueryObjectFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryObject")));
  if (!queryObject) return false;
  underWine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
  delayTicks = LONGLONG(delayUs) * 10;
  // This program's import table: each DLL's names beside the slots that
  // every call through __imp_CloseHandle reads.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  bool done = false;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; imp++) {
    if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), "KERNEL32.dll") != 0 || !imp->OriginalFirstThunk)
      continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; names++, slots++) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "CloseHandle") != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
      if (!realClose) realClose = reinterpret_cast<CloseFn>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&slowClose);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      done = true;
    }
  }
  return done;
}

uint64_t slowed() { return count.load(); }

double waitedSeconds() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(waitedCounts.load()) / double(f.QuadPart);
}

}  // namespace slowclose
