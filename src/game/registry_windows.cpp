// SPDX-License-Identifier: MIT
#include <windows.h>

#include <vector>

#include "game/registry.h"
#include "base/win.h"

namespace recomp::game {

using base::narrow;
using base::widen;

std::string regValue(const std::string& path) {
  RegPath p = splitRegPath(path);
  if (!p.ok) return "";
  HKEY root = p.root == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY key;
  if (RegOpenKeyExW(root, widen(p.key).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
  std::wstring name = widen(p.value);
  std::string result;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = DWORD(buf.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      std::wstring w(buf.data(), got / sizeof(wchar_t));
      while (!w.empty() && w.back() == L'\0') w.pop_back();
      result = narrow(w);
    }
  }
  RegCloseKey(key);
  return result;
}

}  // namespace recomp::game
