// SPDX-License-Identifier: MIT
// Auxiliary commands on Windows: CreateProcess with only the three standard
// handles inherited, the program found as the system's lookup finds it.
#include <windows.h>

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/sys.h"
#include "base/text.h"
#include "base/win.h"
#include "term/handle_windows.h"
#include "term/term.h"

namespace recomp::term {

using namespace base;
using namespace win;

namespace {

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

bool hasExt(const std::string& file) {
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  size_t sep = file.find_last_of(":\\/");
  return sep == std::string::npos || sep < dot;
}

bool findExecutable(const std::string& file, const std::vector<std::string>& exts, std::string& found) {
  if (exts.empty() || (hasExt(file) && fileExists(file))) {
    if (!fileExists(file)) return false;
    found = file;
    return true;
  }
  for (const std::string& e : exts) {
    if (fileExists(file + e)) {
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

class WinChild final : public Child {
 public:
  Handle process;
  Error wait() override {
    if (!process) return Error::of("wait: the child was already waited for");
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    BOOL ok = GetExitCodeProcess(process.get(), &code);
    Error e = ok ? Error() : sysError("GetExitCodeProcess");
    process.reset();
    if (!e && code != 0) e = Error::of("exit status " + std::to_string(code));
    return e;
  }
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
  Handle dup[3];
  std::vector<HANDLE> inherit;
  for (int k = 0; k < 3; k++) {
    if (!std3[k] || std3[k] == INVALID_HANDLE_VALUE) continue;
    if (DuplicateHandle(GetCurrentProcess(), std3[k], GetCurrentProcess(), dup[k].out(), 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
      inherit.push_back(dup[k].get());
  }

  AttrList attrs(1);
  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = sizeof si;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (!inherit.empty() && attrs.get() &&
      UpdateProcThreadAttribute(attrs.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = dup[0].get();
    si.StartupInfo.hStdOutput = dup[1].get();
    si.StartupInfo.hStdError = dup[2].get();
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
  if (!ok) return sysError("fork/exec " + path);
  CloseHandle(pi.hThread);
  return {};
}

}  // namespace

std::wstring win::environmentBlock(const std::vector<std::pair<std::string, std::string>>& add) {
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

std::string systemProgram(const std::string& relative) { return paths::join({systemFolder(), relative}); }

std::string systemCmd() { return systemProgram("cmd.exe"); }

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
    return Error::of("exec: \"" + name + "\": file does not exist", Error::Kind::kNotFound);
  }
  // Only the search path's absolute folders: neither the current folder nor
  // ours is searched.
  for (const std::string& dir : splitPathList(getEnv("PATH"))) {
    if (!pathEntryCounts(dir)) continue;
    if (findExecutable(paths::join({dir, name}), exts, full)) return {};
  }
  return Error::of("exec: \"" + name + "\": executable file not found in %PATH%", Error::Kind::kNotFound);
}

Error Cmd::start(std::unique_ptr<Child>& out) const {
  out.reset();
  PROCESS_INFORMATION pi = {};
  if (Error e = startCmd(*this, nullptr, pi)) return e;
  auto c = std::make_unique<WinChild>();
  c->pid = int64_t(pi.dwProcessId);
  c->process.reset(pi.hProcess);
  out = std::move(c);
  return {};
}

Error Cmd::output(std::string& out, std::stop_token stop) const {
  out.clear();
  Handle r, w;
  if (!CreatePipe(r.out(), w.out(), nullptr, 0)) return sysError("CreatePipe");
  PROCESS_INFORMATION pi = {};
  if (Error e = startCmd(*this, w.get(), pi)) return e;
  w.reset();
  WinChild c;
  c.process.reset(pi.hProcess);
  {
    // The handle keeps the process (and its id) ours until the wait below.
    std::stop_callback onStop(stop, [h = pi.hProcess] { TerminateProcess(h, 1); });
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(r.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  }
  Error e = c.wait();
  if (stop.stop_requested()) return Error::cancelled();
  return e;
}

namespace {

// The process's handle keeps its exit code until it is closed; a stop
// request is looked for every 20 ms (see docs/ARCHITECTURE.md on
// std::stop_callback with mingw-w64).
class WinWatched final : public Watched {
 public:
  explicit WinWatched(HANDLE process) { process_.reset(process); }

  Error wait(std::stop_token stop) override {
    DWORD waited;
    while ((waited = WaitForSingleObject(process_.get(), 20)) == WAIT_TIMEOUT) {
      if (stop.stop_requested()) return Error::cancelled();
    }
    if (waited != WAIT_OBJECT_0) return sysError("WaitForSingleObject");
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return sysError("GetExitCodeProcess");
    if (code != 0) return Error::of("exit status " + std::to_string(code));
    return {};
  }

 private:
  Handle process_;
};

}  // namespace

Error Cmd::startWatched(std::unique_ptr<Watched>& out) const {
  out.reset();
  PROCESS_INFORMATION pi = {};
  if (Error e = startCmd(*this, nullptr, pi)) return e;
  out = std::make_unique<WinWatched>(pi.hProcess);
  return {};
}

// Nothing is left to wait for on Windows: the handles are simply closed.
Error Cmd::startDetached() const {
  PROCESS_INFORMATION pi = {};
  if (Error e = startCmd(*this, nullptr, pi)) return e;
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace recomp::term
