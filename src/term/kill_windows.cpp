// SPDX-License-Identifier: MIT
// Killing a process tree on Windows: the job that holds it, or where there
// is none taskkill by parent ids.
#include <windows.h>

#include <string>

#include "term/handle_windows.h"
#include "term/term.h"

namespace recomp::term {

namespace win {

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

void killJobTree(int64_t pid, HANDLE job, bool byId) {
  if (job) {
    endJob(job);
    return;
  }
  Error killed;
  if (byId && pid > 0)
    killed = command(systemProgram("taskkill.exe"), {"/T", "/F", "/PID", std::to_string(pid)}).run();
  if (byId && pid > 0 && killed) {
    Handle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid)));
    if (h && TerminateProcess(h.get(), 1)) WaitForSingleObject(h.get(), 5000);
  }
}

}  // namespace win

void killTree(int64_t pid) { win::killJobTree(pid, nullptr, true); }

// A setup's tree is in its job, which ends with it.
int endMarked(const std::string&, const std::string&) { return 0; }

}  // namespace recomp::term
