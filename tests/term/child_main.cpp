// SPDX-License-Identifier: MIT
// A small program for the term tests to run as a child. It carries out its
// arguments as a list of steps, in order:
//   con            write to the console (CONOUT$) from here on (Windows; a
//                  pseudo-console child with null standard handles has no
//                  other way to it under Wine); nothing elsewhere
//   out TEXT       write TEXT as it is
//   line TEXT      write TEXT and a line feed
//   args ...       write each further argument as <arg> and a line feed; last step
//   size           write the terminal's size as COLSxROWS
//   cwd            write the current folder
//   startup        write how it was asked to show its window and whether
//                  it has a console window: "show=N window=0|1" (Windows)
//   env NAME       write the variable's value, or <unset>
//   fds            write "fds:" and the open descriptors above 2
//   spawn FILE     start a tree that stays: a child, and a child that leaves
//                  the session (POSIX) with a child of its own; their ids go
//                  to FILE, one a line
//   detach FILE    start one child that leaves the session and keeps the
//                  terminal open for a minute; its id goes to FILE
//   flood FILE     as detach, but that child writes to the terminal without
//                  pause all the while
//   nohup          ignore SIGHUP from here on, as a child started by nohup
//                  (POSIX); its children inherit that
//   sleep MS       wait
//   signal N       end by signal N (POSIX)
//   exit N         end with status N
// With no "exit" it ends with status 0.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
HANDLE outHandle = GetStdHandle(STD_OUTPUT_HANDLE);

void emit(const std::string& s) {
  DWORD n = 0;
  WriteFile(outHandle, s.data(), DWORD(s.size()), &n, nullptr);
}

void pauseMs(long ms) { Sleep(DWORD(ms)); }

// Starts this program again with the given steps; returns its id.
unsigned long startSelf(const std::wstring& steps) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" " + steps;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}
#else
void emit(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(1, s.data() + done, s.size() - done);
    if (w <= 0) return;
    done += size_t(w);
  }
}

void pauseMs(long ms) { ::usleep(useconds_t(ms) * 1000); }

// Forks a child that sleeps (or writes) for a minute, optionally in a
// session of its own; after a setsid it first reports through the pipe, then
// forks once more when asked.
pid_t startSleeper(bool ownSession, bool withChild, int report, bool flood = false) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (ownSession) ::setsid();
  pid_t extra = 0;
  if (withChild) {
    extra = ::fork();
    if (extra == 0) {
      ::sleep(60);
      ::_exit(0);
    }
  }
  if (report >= 0) {
    long ids[2] = {long(::getpid()), long(extra)};
    (void)!::write(report, ids, sizeof ids);
  }
  for (time_t end = ::time(nullptr) + 60; flood && ::time(nullptr) < end;)
    if (::write(1, "flood\n", 6) < 0) ::_exit(0);
  ::sleep(60);
  ::_exit(0);
}
#endif

void writeFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  for (size_t i = 0; i < a.size(); i++) {
    const std::string& op = a[i];
    auto arg = [&]() -> std::string { return i + 1 < a.size() ? a[++i] : std::string(); };
    if (op == "con") {
#ifdef _WIN32
      HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) outHandle = h;
#endif
    } else if (op == "out") {
      emit(arg());
    } else if (op == "line") {
      emit(arg() + "\n");
    } else if (op == "args") {
      for (i++; i < a.size(); i++) emit("<" + a[i] + ">\n");
    } else if (op == "size") {
#ifdef _WIN32
      CONSOLE_SCREEN_BUFFER_INFO info;
      if (GetConsoleScreenBufferInfo(outHandle, &info))
        emit(std::to_string(info.dwSize.X) + "x" + std::to_string(info.dwSize.Y) + "\n");
#else
      struct winsize ws = {};
      if (::ioctl(1, TIOCGWINSZ, &ws) == 0) emit(std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) + "\n");
#endif
    } else if (op == "startup") {
#ifdef _WIN32
      STARTUPINFOW si = {};
      si.cb = sizeof si;
      GetStartupInfoW(&si);
      int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
      emit("show=" + std::to_string(show) + " window=" + (GetConsoleWindow() ? "1" : "0") + "\n");
#endif
    } else if (op == "cwd") {
#ifdef _WIN32
      wchar_t buf[MAX_PATH];
      DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
      int len = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), nullptr, 0, nullptr, nullptr);
      std::string s(size_t(len), '\0');
      WideCharToMultiByte(CP_UTF8, 0, buf, int(n), s.data(), len, nullptr, nullptr);
      emit(s + "\n");
#else
      char buf[4096];
      emit(std::string(::getcwd(buf, sizeof buf) ? buf : "") + "\n");
#endif
    } else if (op == "env") {
      const char* v = std::getenv(arg().c_str());
      emit(std::string(v ? v : "<unset>") + "\n");
    } else if (op == "fds") {
      std::string s = "fds:";
#ifndef _WIN32
      if (DIR* d = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(d);
        while (struct dirent* e = ::readdir(d)) {
          int fd = std::atoi(e->d_name);
          if (e->d_name[0] != '.' && fd > 2 && fd != own) s += " " + std::string(e->d_name);
        }
        ::closedir(d);
      }
#endif
      emit(s + "\n");
    } else if (op == "spawn" || op == "detach" || op == "flood") {
      std::string file = arg();
      std::string ids;
#ifdef _WIN32
      int count = op == "spawn" ? 2 : 1;
      for (int k = 0; k < count; k++) ids += std::to_string(startSelf(L"sleep 60000")) + "\n";
#else
      int p[2];
      if (::pipe(p) < 0) return 101;
      if (op == "spawn") ids += std::to_string(startSleeper(false, false, -1)) + "\n";
      startSleeper(true, op == "spawn", p[1], op == "flood");
      long got[2] = {0, 0};
      if (::read(p[0], got, sizeof got) != sizeof got) return 102;
      ::close(p[0]);
      ::close(p[1]);
      ids += std::to_string(got[0]) + "\n";
      if (got[1]) ids += std::to_string(got[1]) + "\n";
#endif
      writeFile(file, ids);
    } else if (op == "nohup") {
#ifndef _WIN32
      ::signal(SIGHUP, SIG_IGN);
#endif
    } else if (op == "sleep") {
      pauseMs(std::atol(arg().c_str()));
    } else if (op == "signal") {
      int sig = std::atoi(arg().c_str());
#ifdef _WIN32
      (void)sig;
#else
      ::signal(sig, SIG_DFL);
      ::raise(sig);
#endif
    } else if (op == "exit") {
      return int(std::strtoul(arg().c_str(), nullptr, 10));
    } else {
      emit("unknown step: " + op + "\n");
      return 100;
    }
  }
  return 0;
}
