// SPDX-License-Identifier: MIT
// The running system's environment and the user's folders. One header,
// sys_posix.cpp and sys_windows.cpp behind it.
#pragma once
#include <string>

#include "base/platform.h"

namespace recomp::base {

std::string getEnv(const char* name);  // empty when unset
bool setEnv(const char* name, const std::string& value);

// The user's configuration folder: %AppData% on Windows; $XDG_CONFIG_HOME when
// it is an absolute path, else $HOME/.config. Empty when it cannot be determined.
std::string configDir();
// The user's cache folder: %LOCALAPPDATA% on Windows; $XDG_CACHE_HOME when it
// is an absolute path, else $HOME/.cache. Empty when it cannot be determined.
std::string cacheDir();
// %USERPROFILE% on Windows; $HOME, else the password database. Empty when unknown.
std::string homeDir();
// %TEMP% on Windows (the system's temporary path); $TMPDIR, else /tmp.
std::string tempDir();

// Windows: every DLL loaded from here on comes from the system folder alone
// (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)), and the current
// folder leaves the standard search (SetDllDirectoryW(L""), which our
// children inherit). The first statement of main: only KnownDLLs are
// imported eagerly, the other system DLLs are delay-loaded, each from the
// system folder at its first call whenever that is (a hook of the
// delay-load helper in sys_windows.cpp), and no static initialiser of ours
// loads one. Elsewhere it does nothing.
void limitDllSearch();

// The folder under the user's folders where this program keeps its files
// (state, diagnostic log, cache): the installers of every game share it.
inline constexpr const char* kOwnFolder = "tarnwick";

}  // namespace recomp::base
