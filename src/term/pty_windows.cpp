// SPDX-License-Identifier: MIT
// The setup's child on Windows: a pseudo console of 250 x 50, a job object
// that holds everything the child starts and ends it all when its last
// handle closes (ours, also when we are killed), and a waiter thread that
// takes the exit code and closes the console.
#include <windows.h>

#include <thread>

#include "base/log.h"
#include "base/syserror.h"
#include "base/win.h"
#include "term/handle_windows.h"
#include "term/killgate.h"
#include "term/term.h"

namespace recomp::term {

using namespace win;
using base::sysError;
using base::widen;
using base::winErrorText;

namespace {

// Not in every SDK's headers; the values are fixed by the system.
constexpr DWORD_PTR kAttrPseudoConsole = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
constexpr DWORD kStartFlags = 0x00080400;             // EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT
constexpr COORD kConsoleSize = {250, 50};             // packed: 0x003200FA
static_assert(sizeof(STARTUPINFOEXW) == 112, "the extended start-up record of x86-64");

using PseudoConsole = void*;
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleFn = void(WINAPI*)(PseudoConsole);

// Looked up at run time, so the program still starts on Windows releases
// without a pseudo console and can say why a build cannot run.
template <class F>
F kernelProc(const char* name) {
  HMODULE k = GetModuleHandleW(L"kernel32.dll");
  return k ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(k, name))) : nullptr;
}
CreatePseudoConsoleFn createPseudoConsole() {
  static const auto f = kernelProc<CreatePseudoConsoleFn>("CreatePseudoConsole");
  return f;
}
ClosePseudoConsoleFn closePseudoConsole() {
  static const auto f = kernelProc<ClosePseudoConsoleFn>("ClosePseudoConsole");
  return f;
}

// A pseudo console, closed when it goes unless handed on.
class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() {
    if (pc_) closePseudoConsole()(pc_);
  }
  // Makes the console over the two pipe ends it then holds on its own.
  Error create(HANDLE in, HANDLE out) {
    if (!createPseudoConsole() || !closePseudoConsole())
      return Error::of("no pseudo console (Windows 10 1809 or later is needed): " + winErrorText(ERROR_PROC_NOT_FOUND));
    HRESULT hr = createPseudoConsole()(kConsoleSize, in, out, 0, &pc_);
    if (FAILED(hr)) {
      pc_ = nullptr;
      return Error::of("no pseudo console (Windows 10 1809 or later is needed): " + winErrorText(DWORD(hr)));
    }
    return {};
  }
  PseudoConsole get() const { return pc_; }
  PseudoConsole release() { return std::exchange(pc_, nullptr); }

 private:
  PseudoConsole pc_ = nullptr;
};

class WinProc final : public Proc {
 public:
  Handle conin, conout;
  std::thread waiter;

  void started(DWORD pid, Handle job) {
    pid_ = int64_t(pid);
    job_ = std::move(job);
  }

  Error read(char* buf, size_t cap, size_t& n) override {
    n = 0;
    if (!conout) return Error::eof();
    if (cap == 0) return {};  // a read of nothing would look like the end
    DWORD got = 0;
    DWORD want = cap > 0x7fffffff ? 0x7fffffff : DWORD(cap);
    if (ReadFile(conout.get(), buf, want, &got, nullptr)) {
      n = got;
      return got ? Error() : Error::eof();
    }
    DWORD e = GetLastError();
    n = got;
    if (e == ERROR_BROKEN_PIPE) return Error::eof();  // the pseudo console is closed and drained
    return Error::of("read conout: " + winErrorText(e));
  }

  int64_t wait() override {
    if (waited_) return int64_t(code_);
    waited_ = true;
    if (waiter.joinable()) waiter.join();
    conin.reset();
    conout.reset();
    gate_.release();
    // What the child left running ends with it, before wait returns.
    if (job_) endJob(job_.get());
    job_.reset();
    return int64_t(code_);  // unsigned: an exit code of 0xFFFFFFFF stays positive
  }

  void kill() override {
    gate_.kill([this](bool idHeld) { killJobTree(pid_, job_.get(), idHeld); });
  }

  ~WinProc() override {
    if (waited_) return;
    if (waiter.joinable()) kill();
    wait();
  }

  // The waiter: takes the exit code, then closes the pseudo console, which
  // drops its end of the output pipe so the reads end once drained.
  void awaitEnd(HANDLE processHandle, PseudoConsole pc) {
    Handle process(processHandle);
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &code_);
    // Once the handle is closed the id may go to another process: not
    // while a kill may still use it.
    gate_.releaseId();
    process.reset();
    closePseudoConsole()(pc);
  }

 private:
  bool waited_ = false;
  DWORD code_ = 0;  // written by the waiter before it ends, read after the join
  KillGate gate_;
  // Set before the waiter starts; read only inside the gate's kills, reset
  // only after its release.
  Handle job_;
};

// Creates the child suspended with the console as its only streams, puts it
// in a job of its own (so nothing it starts can escape the job), then lets
// it run.
Error createInJob(const std::wstring& app, const std::wstring& line, const std::wstring& env, const std::wstring& dir,
                  PseudoConsole pc, PROCESS_INFORMATION& pi, Handle& process, Handle& job) {
  AttrList attrs(1);
  if (!attrs.get()) return sysError("InitializeProcThreadAttributeList");
  if (!UpdateProcThreadAttribute(attrs.get(), 0, kAttrPseudoConsole, pc, sizeof(HANDLE), nullptr, nullptr))
    return sysError("UpdateProcThreadAttribute");
  // Standard handles stay null: the child's streams are the pseudo console.
  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.lpAttributeList = attrs.get();
  std::wstring cmdLine = line, block = env;
  if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), cmdLine.data(), nullptr, nullptr, FALSE,
                      kStartFlags | CREATE_SUSPENDED, block.empty() ? nullptr : block.data(),
                      dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi))
    return sysError("CreateProcess");
  process.reset(pi.hProcess);
  Handle thread(pi.hThread);
  // Everything the child starts stays in the job (no breakaway is let
  // through), and the job's end, when its last handle closes, ends them
  // all. Its handle is ours alone: handle inheritance is off.
  Error noJob;
  job.reset(CreateJobObjectW(nullptr, nullptr));
  if (!job) noJob = sysError("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!noJob && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    noJob = sysError("SetInformationJobObject");
  if (!noJob && !AssignProcessToJobObject(job.get(), process.get())) noJob = sysError("AssignProcessToJobObject");
  if (noJob) {
    job.reset();
    base::note("the setup runs without a job object (" + noJob.text() + "): its tree is ended with taskkill");
  }
  if (ResumeThread(thread.get()) == DWORD(-1)) {
    Error e = sysError("ResumeThread");
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    return e;
  }
  return {};
}

}  // namespace

Error start(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
            std::unique_ptr<Proc>& out, const Env& env) {
  out.reset();
  std::string path;
  if (Error e = lookPath(name, path)) return e;
  // A batch file runs in the system's cmd.exe with its arguments quoted for
  // cmd, never through CreateProcess's own "cmd /c" and the line as it is;
  // cmd.exe named as the setup gets its command's arguments quoted the same
  // way (CommandLineToArgvW's quoting leaves & | < > ^ % live for cmd).
  std::wstring app, line = widen(windowsCommandLine(path, args)), block;
  Env add = env;
  if (isBatchFile(path) || isCmd(path)) {
    BatchCommand batch;
    const bool script = isBatchFile(path);
    const std::string cmdExe = script ? systemCmd() : path;
    if (Error e = script ? batchCommand(cmdExe, path, args, batch) : cmdCommand(cmdExe, args, batch)) return e;
    app = widen(cmdExe);
    line = widen(batch.line);
    add.insert(add.end(), batch.env.begin(), batch.env.end());
  }
  if (!add.empty()) block = environmentBlock(add);

  auto p = std::make_unique<WinProc>();
  Handle inRead, outWrite;
  if (!CreatePipe(inRead.out(), p->conin.out(), nullptr, 0)) return sysError("CreatePipe");
  if (!CreatePipe(p->conout.out(), outWrite.out(), nullptr, 0)) return sysError("CreatePipe");
  Console console;
  Error made = console.create(inRead.get(), outWrite.get());
  // The pseudo console holds its own references to the console side.
  inRead.reset();
  outWrite.reset();
  if (made) return made;

  PROCESS_INFORMATION pi = {};
  Handle process, job;
  if (Error e = createInJob(app, line, block, widen(dir), console.get(), pi, process, job)) return e;
  p->started(pi.dwProcessId, std::move(job));
  try {
    p->waiter = std::thread(&WinProc::awaitEnd, p.get(), process.get(), console.get());
  } catch (const std::exception& x) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    return Error::of(std::string("start waiter: ") + x.what());
  }
  // The waiter closes both.
  process.release();
  console.release();
  out = std::move(p);
  return {};
}

}  // namespace recomp::term
