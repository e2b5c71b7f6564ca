// SPDX-License-Identifier: MIT
#include <windows.h>
#include <shlobj.h>

#include "app/removal.h"
#include "base/win.h"

namespace recomp::app {

// Windows itself and everything in it; the folders of programs and of
// every user's data, and the one that holds the profiles, themselves. From
// the shell, not from the environment, which whoever starts us sets.
std::vector<SystemFolder> systemFolders() {
  std::vector<SystemFolder> out;
  const std::pair<const KNOWNFOLDERID*, bool> known[] = {
      {&FOLDERID_Windows, true},        {&FOLDERID_ProgramFiles, false}, {&FOLDERID_ProgramFilesX86, false},
      {&FOLDERID_ProgramData, false},   {&FOLDERID_UserProfiles, false}, {&FOLDERID_Public, false},
  };
  for (const auto& [id, inside] : known) {
    wchar_t* p = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &p)) && p) out.push_back({base::narrow(p), inside});
    CoTaskMemFree(p);
  }
  return out;
}

}  // namespace recomp::app
