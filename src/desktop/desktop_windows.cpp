// SPDX-License-Identifier: MIT
#include "base/paths.h"
#include "desktop/desktop.h"

namespace recomp::desktop {

using namespace base;
using term::Cmd;

bool dialogCommand(const std::string& title, Cmd& cmd) {
  cmd = term::command("powershell",
                {"-NoProfile", "-STA", "-Command",
                 "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.FolderBrowserDialog; "
                 "$d.Description = $env:PICK_TITLE; if ($d.ShowDialog() -eq 'OK') { $d.SelectedPath }"});
  cmd.env = {{"PICK_TITLE", title}};
  return true;
}

// cmd expands %RECOMP_LAUNCHER% before it looks for operators, so the file
// name arrives inside the quotes the variable carries: none of & | < > ^ ( )
// in it starts anything, and a % in it is not expanded again.
Cmd playCommand(const std::string& launcher) {
  Cmd cmd = term::command("cmd", {"/c", "start", "", "%RECOMP_LAUNCHER%"});
  cmd.dir = paths::dir(launcher);
  cmd.env = {{"RECOMP_LAUNCHER", "\"" + paths::base(launcher) + "\""}};
  return cmd;
}

Cmd openCommand(const std::string& path) { return term::command("rundll32", {"url.dll,FileProtocolHandler", path}); }

Shortcuts makeShortcuts(const std::string&, const std::vector<std::string>& launchers) {
  Cmd cmd = term::command("powershell",
                    {"-NoProfile", "-Command",
                     "$d = [Environment]::GetFolderPath('Desktop'); foreach ($t in $env:TARGETS -split '[|]') { $s = "
                     "(New-Object -ComObject WScript.Shell).CreateShortcut((Join-Path $d "
                     "([IO.Path]::GetFileNameWithoutExtension($t) + '.lnk'))); $s.TargetPath = $t; "
                     "$s.WorkingDirectory = Split-Path $t; $s.Save() }"});
  std::string targets;
  for (const std::string& l : launchers) targets += (targets.empty() ? "" : "|") + l;
  cmd.env = {{"TARGETS", targets}};
  return {cmd.run(), ShortcutPlaces::kDesktop};
}

}  // namespace recomp::desktop
