// The running system's environment and the user's folders. One header,
// sys_posix.cpp and sys_windows.cpp behind it.
#pragma once
#include <string>

std::string getEnv(const char* name);  // empty when unset
bool setEnv(const char* name, const std::string& value);

// The user's configuration folder: %AppData% on Windows; $XDG_CONFIG_HOME when
// it is an absolute path, else $HOME/.config. Empty when it cannot be determined.
std::string configDir();
// %USERPROFILE% on Windows; $HOME, else the password database. Empty when unknown.
std::string homeDir();
// %TEMP% on Windows (the system's temporary path); $TMPDIR, else /tmp.
std::string tempDir();

#ifdef _WIN32
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The message text of a Windows error code.
std::string winErrorText(unsigned long code);
#endif
