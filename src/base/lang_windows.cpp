// SPDX-License-Identifier: MIT
// The languages the user asks for: LANGUAGE (for tests, and for users who
// want another), then the user's preferred UI languages in Windows' order.
#include <windows.h>

#include "base/lang.h"
#include "base/sys.h"
#include "base/text.h"
#include "base/win.h"

namespace recomp::base {

std::vector<std::string> wantedLanguages() {
  std::vector<std::string> out;
  for (const std::string& l : splitString(getEnv("LANGUAGE"), ":"))
    if (!l.empty()) out.push_back(l);
  ULONG count = 0, size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return out;
  std::wstring names(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) return out;
  // Names separated by NULs, ended by two.
  for (size_t at = 0; at < names.size() && names[at] != L'\0';) {
    const size_t end = names.find(L'\0', at);
    out.push_back(narrow(names.substr(at, end - at)));
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace recomp::base
