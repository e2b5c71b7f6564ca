// SPDX-License-Identifier: MIT
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/syserror.h"
#include "base/win.h"
#include "desktop/desktop.h"

namespace recomp::desktop {

using namespace base;
using term::Cmd;

// PowerShell in the system folder, never one on PATH or in the current folder.
std::string systemPowerShell() { return term::systemProgram(term::kPowerShell); }

bool dialogCommand(const std::string& title, Cmd& cmd) {
  cmd = term::command(systemPowerShell(),
                {"-NoProfile", "-STA", "-Command",
                 "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.FolderBrowserDialog; "
                 "$d.Description = $env:PICK_TITLE; if ($d.ShowDialog() -eq 'OK') { $d.SelectedPath }"});
  cmd.env = {{"PICK_TITLE", title}};
  return true;
}

// The system's own cmd.exe, without AutoRun (/d) or delayed expansion
// (/v:off). cmd expands %RECOMP_LAUNCHER% before it looks for operators, so
// the path arrives inside the quotes the variable carries: none of
// & | < > ^ ( ) in it starts anything, and a % in it is not expanded again.
// The full path, since cmd cannot take a UNC working folder for its own.
Cmd playCommand(const std::string& launcher) {
  Cmd cmd = term::command(term::systemCmd(), {"/d", "/v:off", "/c", "start", "", "%RECOMP_LAUNCHER%"});
  cmd.dir = paths::dir(launcher);
  cmd.env = {{"RECOMP_LAUNCHER", "\"" + launcher + "\""}};
  return cmd;
}

// The shell's own call: the path or address reaches the handler as one
// item, never through a command line that a program parses its own way.
// It returns once the handler has started: nothing is left to watch.
Error openWithSystem(const std::string& path, std::unique_ptr<term::Watched>& watch) {
  watch.reset();
  // The handler may be a shell extension that COM starts, in a
  // single-threaded apartment; a thread already in one keeps it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = widen(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOASYNC: the call has started the handler when it returns. NO_UI: a
  // failure goes to the log, not into a message box of the system's.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  Error e;
  if (!ShellExecuteExW(&info)) e = sysError("ShellExecuteExW", lastSysCode());
  if (SUCCEEDED(com)) CoUninitialize();
  return e;
}

// Each shortcut starts the system's cmd.exe (as Play does: no AutoRun, no
// delayed expansion) on the launcher's full path: cmd "/s /c" takes the line
// between the outer quotes as it is, and the inner quotes keep & | < > ^ ( )
// plain. The shortcut cannot carry a variable of ours, so a % in the path
// would be expanded in the user's environment when it is clicked: such a
// launcher is refused with its path before any shortcut is made.
// GetFolderPath gives "" for a folder that does not exist: without a
// desktop folder the shortcuts go to the Start menu's programs, and the
// script says where they went. Any error stops it with a non-zero status.
Shortcuts makeShortcuts(const std::string&, const std::vector<std::string>& launchers) {
  return makeShortcutsWith(systemPowerShell(), launchers);
}

Shortcuts makeShortcutsWith(const std::string& powerShell, const std::vector<std::string>& launchers) {
  for (const std::string& l : launchers)
    if (l.find('%') != std::string::npos)
      // TRANSLATORS: {path} is a launcher's path; cmd.exe is Windows' command interpreter.
      // xgettext:no-c-format
      return {Error::said(Message("cmd.exe would read the % in a launcher's path as a variable: {path}. Choose a build "
                                  "folder without one.",
                                  {{"path", l}})),
              ShortcutPlaces::kDesktop};
  Cmd cmd = term::command(powerShell,
                    {"-NoProfile", "-Command",
                     "$ErrorActionPreference = 'Stop'; $d = [Environment]::GetFolderPath('Desktop'); $w = 'desktop'; "
                     "if (-not $d) { $d = [Environment]::GetFolderPath('Programs'); $w = 'menu' }; "
                     "$q = [char]34; foreach ($t in $env:TARGETS -split "
                     "'[|]') { $p = Join-Path $d ([IO.Path]::GetFileNameWithoutExtension($t) + '.lnk'); "
                     "$s = (New-Object -ComObject WScript.Shell).CreateShortcut($p); $s.TargetPath = $env:TARGET_CMD; "
                     "$s.Arguments = '/d /v:off /s /c ' + $q + $q + $t + $q + $q; "
                     "$s.WorkingDirectory = Split-Path $t; $s.Description = $env:COMMENT; $s.Save(); 'made ' + $p }; $w"});
  std::string targets;
  for (const std::string& l : launchers) targets += (targets.empty() ? "" : "|") + l;
  cmd.env = {{"TARGETS", targets}, {"TARGET_CMD", term::systemCmd()}, {"COMMENT", std::string(tr(kShortcutComment))}};
  // A line "made <path>" for each shortcut saved, then where they went.
  std::string said;
  Error e = cmd.output(said);
  Shortcuts out{e, ShortcutPlaces::kDesktop};
  for (const std::string& raw : splitString(said, "\n")) {
    const std::string line = trimSpace(raw);
    if (startsWith(line, "made ")) out.made.push_back(line.substr(5));
    else if (line == "menu") out.places = ShortcutPlaces::kStartMenu;
  }
  return out;
}

// The shell's own reader of shortcuts, in this thread's apartment.
bool isOurShortcut(const std::string& p, const std::string& folder) {
  if (toLower(paths::ext(p)) != ".lnk") return false;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool ours = false;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      std::vector<wchar_t> target(32768), args(32768);
      if (SUCCEEDED(file->Load(widen(p).c_str(), STGM_READ)) &&
          link->GetPath(target.data(), int(target.size()), nullptr, SLGP_RAWPATH) == S_OK &&
          SUCCEEDED(link->GetArguments(args.data(), int(args.size())))) {
        const std::string t = narrow(target.data()), a = narrow(args.data());
        const std::string prefix = "/d /v:off /s /c \"\"", suffix = "\"\"";
        std::string launcher = t;
        if (toLower(t) == toLower(term::systemCmd())) {
          launcher = startsWith(a, prefix) && endsWith(a, suffix) && a.size() > prefix.size() + suffix.size()
                         ? a.substr(prefix.size(), a.size() - prefix.size() - suffix.size())
                         : "";
        } else if (!a.empty()) {
          launcher.clear();  // the launcher itself, but with arguments of someone else's
        }
        ours = !launcher.empty() && toLower(paths::dir(launcher)) == toLower(paths::clean(folder));
      }
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return ours;
}

}  // namespace recomp::desktop
