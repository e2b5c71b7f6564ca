// Child processes on Windows: the setup in a pseudo console (Start), hidden
// auxiliary commands (Cmd), and tree kills through a job object and taskkill.
#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "core/paths.h"
#include "core/sys.h"
#include "core/text.h"
#include "term/term.h"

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

Error lastError(const std::string& what) {
  DWORD code = GetLastError();
  return Error::of(what + ": " + winErrorText(code));
}

void closeHandle(HANDLE& h) {
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

// A process-thread attribute list, deleted on every way out.
class AttrList {
 public:
  explicit AttrList(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    buf_.resize(size);
    auto* l = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (size && InitializeProcThreadAttributeList(l, count, 0, &size)) list_ = l;
  }
  ~AttrList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  AttrList(const AttrList&) = delete;
  AttrList& operator=(const AttrList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The job of each running Proc by process id: Kill ends the job, and with it
// every process the child started, however deep.
std::mutex jobsMu;
std::map<int64_t, HANDLE> jobs;

const Error kEof = Error::of("EOF");

class WinProc final : public Proc {
 public:
  HANDLE conin = nullptr, conout = nullptr;
  HANDLE job = nullptr;
  std::thread waiter;
  DWORD code = 0;  // written by the waiter before it ends

  Error Read(char* buf, size_t cap, size_t& n) override {
    n = 0;
    if (!conout) return kEof;
    if (cap == 0) return {};  // a read of nothing would look like the end
    DWORD got = 0;
    DWORD want = cap > 0x7fffffff ? 0x7fffffff : DWORD(cap);
    if (ReadFile(conout, buf, want, &got, nullptr)) {
      n = got;
      return got ? Error() : kEof;
    }
    DWORD e = GetLastError();
    n = got;
    if (e == ERROR_BROKEN_PIPE) return kEof;  // the pseudo console is closed and drained
    return Error::of("read conout: " + winErrorText(e));
  }

  int64_t Wait() override {
    if (waited_) return int64_t(code);
    waited_ = true;
    if (waiter.joinable()) waiter.join();
    closeHandle(conin);
    closeHandle(conout);
    {
      std::lock_guard<std::mutex> lock(jobsMu);
      jobs.erase(Pid);
    }
    closeHandle(job);
    return int64_t(code);  // unsigned: an exit code of 0xFFFFFFFF stays positive
  }

  ~WinProc() override {
    if (waited_) return;
    if (waiter.joinable()) Kill(Pid);
    Wait();
  }

 private:
  bool waited_ = false;
};

// The waiter: takes the exit code, then closes the pseudo console, which
// drops its end of the output pipe so the reads end once drained.
void awaitEnd(WinProc* p, HANDLE process, PseudoConsole pc) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  p->code = code;
  CloseHandle(process);
  closePseudoConsole()(pc);
}

// Windows' list separator rules: ";" between entries, quotes around an
// entry that holds one.
std::vector<std::string> splitPathList(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// A file (not a folder) at p.
bool isFile(const std::string& p) {
  DWORD a = GetFileAttributesW(widen(p).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool hasExt(const std::string& file) {
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  size_t sep = file.find_last_of(":\\/");
  return sep == std::string::npos || sep < dot;
}

bool findExecutable(const std::string& file, const std::vector<std::string>& exts, std::string& found) {
  if (exts.empty() || (hasExt(file) && isFile(file))) {
    if (!isFile(file)) return false;
    found = file;
    return true;
  }
  for (const std::string& e : exts) {
    if (isFile(file + e)) {
      found = file + e;
      return true;
    }
  }
  return false;
}

// Names compare without regard to case, as Windows does.
bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// "=C:=C:\x" names the variable "=C:": the first "=" is part of the name.
std::wstring_view envName(std::wstring_view entry) {
  size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// Our environment with the additions (a later one winning), sorted by name
// without regard to case as CreateProcess expects, in one block.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& add) {
  std::vector<std::wstring> env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) env.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : add) {
    std::wstring name = widen(k);
    std::erase_if(env, [&](const std::wstring& e) { return sameName(envName(e), name); });
    env.push_back(name + L"=" + widen(v));
  }
  std::stable_sort(env.begin(), env.end(), [](const std::wstring& a, const std::wstring& b) {
    std::wstring_view na = envName(a), nb = envName(b);
    return CompareStringOrdinal(na.data(), int(na.size()), nb.data(), int(nb.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& e : env) {
    block += e;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

class WinChild final : public Child {
 public:
  HANDLE process = nullptr;
  Error wait() override {
    if (!process) return Error::of("wait: the child was already waited for");
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    BOOL ok = GetExitCodeProcess(process, &code);
    Error e = ok ? Error() : lastError("GetExitCodeProcess");
    closeHandle(process);
    if (!e && code != 0) e = Error::of("exit status " + std::to_string(code));
    return e;
  }
  ~WinChild() override { closeHandle(process); }
};

// Starts c with standard output to stdoutW when given (else ours). Only the
// three standard handles are inherited, never any other handle of ours.
Error startCmd(const Cmd& c, HANDLE stdoutW, PROCESS_INFORMATION& pi) {
  std::string path;
  if (Error e = lookPath(c.name, path)) return e;
  std::wstring app = widen(path);
  std::wstring line = widen(windowsCommandLine(c.name, c.args));
  std::wstring dir = widen(c.dir);
  std::wstring env;
  if (!c.env.empty()) env = environmentBlock(c.env);

  HANDLE std3[3] = {GetStdHandle(STD_INPUT_HANDLE), stdoutW ? stdoutW : GetStdHandle(STD_OUTPUT_HANDLE),
                    GetStdHandle(STD_ERROR_HANDLE)};
  HANDLE dup[3] = {nullptr, nullptr, nullptr};
  std::vector<HANDLE> inherit;
  for (int k = 0; k < 3; k++) {
    if (!std3[k] || std3[k] == INVALID_HANDLE_VALUE) continue;
    if (DuplicateHandle(GetCurrentProcess(), std3[k], GetCurrentProcess(), &dup[k], 0, TRUE, DUPLICATE_SAME_ACCESS))
      inherit.push_back(dup[k]);
    else
      dup[k] = nullptr;
  }

  AttrList attrs(1);
  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = sizeof si;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (!inherit.empty() && attrs.get() &&
      UpdateProcThreadAttribute(attrs.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = dup[0];
    si.StartupInfo.hStdOutput = dup[1];
    si.StartupInfo.hStdError = dup[2];
    si.lpAttributeList = attrs.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    inherit.clear();
  }
  if (c.hidden) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  BOOL ok = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE, flags,
                           env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(),
                           &si.StartupInfo, &pi);
  Error e = ok ? Error() : lastError("fork/exec " + path);
  for (HANDLE& h : dup) closeHandle(h);
  if (ok) CloseHandle(pi.hThread);
  return e;
}

}  // namespace

Error lookPath(const std::string& name, std::string& full) {
  full.clear();
  std::vector<std::string> exts;
  for (std::string e : splitString(toLower(getEnv("PATHEXT")), ";")) {
    if (e.empty()) continue;
    if (e[0] != '.') e = "." + e;
    exts.push_back(e);
  }
  if (exts.empty()) exts = {".com", ".exe", ".bat", ".cmd"};

  if (name.find_first_of(":\\/") != std::string::npos) {
    if (findExecutable(name, exts, full)) return {};
    return Error::of("exec: \"" + name + "\": file does not exist");
  }
  // Only the search path: the current folder is not searched implicitly.
  for (const std::string& dir : splitPathList(getEnv("PATH"))) {
    if (dir.empty()) continue;
    if (findExecutable(paths::join({dir, name}), exts, full)) return {};
  }
  return Error::of("exec: \"" + name + "\": executable file not found in %PATH%");
}

Error Start(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
            std::unique_ptr<Proc>& out) {
  out.reset();
  std::string path;
  if (Error e = lookPath(name, path)) return e;

  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, nullptr, 0)) return lastError("CreatePipe");
  if (!CreatePipe(&outRead, &outWrite, nullptr, 0)) {
    Error e = lastError("CreatePipe");
    closeHandle(inRead);
    closeHandle(inWrite);
    return e;
  }

  PseudoConsole pc = nullptr;
  HRESULT hr = E_NOTIMPL;
  DWORD pcError = ERROR_PROC_NOT_FOUND;
  if (createPseudoConsole() && closePseudoConsole()) {
    hr = createPseudoConsole()(kConsoleSize, inRead, outWrite, 0, &pc);
    pcError = DWORD(hr);
  }
  // The pseudo console holds its own references to the console side.
  closeHandle(inRead);
  closeHandle(outWrite);

  auto p = std::make_unique<WinProc>();
  p->conin = inWrite != INVALID_HANDLE_VALUE ? inWrite : nullptr;
  p->conout = outRead != INVALID_HANDLE_VALUE ? outRead : nullptr;
  auto fail = [&](const Error& e) {
    if (pc) closePseudoConsole()(pc);
    closeHandle(p->conin);
    closeHandle(p->conout);
    return e;
  };
  if (FAILED(hr)) {
    pc = nullptr;
    return fail(Error::of("no pseudo console (Windows 10 1809 or later is needed): " + winErrorText(pcError)));
  }

  AttrList attrs(1);
  if (!attrs.get()) return fail(lastError("InitializeProcThreadAttributeList"));
  if (!UpdateProcThreadAttribute(attrs.get(), 0, kAttrPseudoConsole, pc, sizeof(HANDLE), nullptr, nullptr))
    return fail(lastError("UpdateProcThreadAttribute"));

  // Standard handles stay null: the child's streams are the pseudo console.
  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.lpAttributeList = attrs.get();

  std::wstring line = widen(windowsCommandLine(path, args));
  std::wstring wdir = widen(dir);
  PROCESS_INFORMATION pi = {};
  // Suspended until it is in its job, so nothing it starts can escape the job.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, kStartFlags | CREATE_SUSPENDED, nullptr,
                      wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi))
    return fail(lastError("CreateProcess"));

  // The job only serves Kill: closing it must not end the processes in it.
  p->job = CreateJobObjectW(nullptr, nullptr);
  if (p->job && !AssignProcessToJobObject(p->job, pi.hProcess)) closeHandle(p->job);
  if (ResumeThread(pi.hThread) == DWORD(-1)) {
    Error e = lastError("ResumeThread");
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    closeHandle(p->job);
    return fail(e);
  }
  CloseHandle(pi.hThread);

  p->Pid = int64_t(pi.dwProcessId);
  if (p->job) {
    std::lock_guard<std::mutex> lock(jobsMu);
    jobs[p->Pid] = p->job;
  }
  try {
    p->waiter = std::thread(awaitEnd, p.get(), pi.hProcess, pc);
  } catch (const std::exception& x) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    {
      std::lock_guard<std::mutex> lock(jobsMu);
      jobs.erase(p->Pid);
    }
    closeHandle(p->job);
    return fail(Error::of(std::string("start waiter: ") + x.what()));
  }
  out = std::move(p);
  return {};
}

void Kill(int64_t pid) {
  if (pid <= 0) return;
  // taskkill walks the tree by parent ids while the child still lives; the
  // job then takes whatever taskkill did not reach.
  Error killed = Command("taskkill", {"/T", "/F", "/PID", std::to_string(pid)}).run();
  HANDLE job = nullptr;
  {
    std::lock_guard<std::mutex> lock(jobsMu);
    auto it = jobs.find(pid);
    // Our own handle: Wait may close the job's while we wait below.
    if (it != jobs.end() &&
        !DuplicateHandle(GetCurrentProcess(), it->second, GetCurrentProcess(), &job, 0, FALSE, DUPLICATE_SAME_ACCESS))
      job = nullptr;
  }
  if (job) {
    TerminateJobObject(job, 1);
    // Termination is carried out asynchronously: return once the job is empty.
    for (int i = 0; i < 500; i++) {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
      if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
          info.ActiveProcesses == 0)
        break;
      Sleep(10);
    }
    CloseHandle(job);
  }
  // Where taskkill could not do it (missing, or without /T as under Wine),
  // the process itself still ends.
  if (killed) {
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid))) {
      if (TerminateProcess(h, 1)) WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
  }
}

Error Cmd::start(std::unique_ptr<Child>& out) const {
  out.reset();
  PROCESS_INFORMATION pi = {};
  if (Error e = startCmd(*this, nullptr, pi)) return e;
  auto c = std::make_unique<WinChild>();
  c->pid = int64_t(pi.dwProcessId);
  c->process = pi.hProcess;
  out = std::move(c);
  return {};
}

Error Cmd::output(std::string& out) const {
  out.clear();
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 0)) return lastError("CreatePipe");
  PROCESS_INFORMATION pi = {};
  Error e = startCmd(*this, w, pi);
  closeHandle(w);
  if (e) {
    closeHandle(r);
    return e;
  }
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(r, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  closeHandle(r);
  WinChild c;
  c.process = pi.hProcess;
  return c.wait();
}

Cmd Command(const std::string& name, std::vector<std::string> args) {
  Cmd c;
  c.name = name;
  c.args = std::move(args);
  c.hidden = true;
  return c;
}
