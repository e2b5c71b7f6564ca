// SPDX-License-Identifier: MIT
// Killing a process tree on Windows: the system's taskkill by parent ids,
// then the job.
#include <windows.h>

#include <string>

#include "term/handle_windows.h"
#include "term/term.h"

namespace recomp::term {

namespace win {

namespace {

// Termination is carried out asynchronously: returns once the job is empty.
void endJob(HANDLE job) {
  TerminateJobObject(job, 1);
  for (int i = 0; i < 500; i++) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
        info.ActiveProcesses == 0)
      return;
    Sleep(10);
  }
}

}  // namespace

void killJobTree(int64_t pid, HANDLE job, bool byId) {
  Error killed;
  if (byId && pid > 0)
    killed = command(systemProgram("taskkill.exe"), {"/T", "/F", "/PID", std::to_string(pid)}).run();
  if (job) endJob(job);
  if (byId && pid > 0 && killed) {
    Handle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid)));
    if (h && TerminateProcess(h.get(), 1)) WaitForSingleObject(h.get(), 5000);
  }
}

}  // namespace win

void killTree(int64_t pid) { win::killJobTree(pid, nullptr, true); }

}  // namespace recomp::term
