// SPDX-License-Identifier: MIT
#include <windows.h>

#include "shell/shell.h"
#include "base/win.h"

namespace recomp::shell {

void alert(const std::string& text) {
  // With no owner the box needs no window; the call returns once it is dismissed.
  MessageBoxW(nullptr, base::widen(text).c_str(), L"recomp installer", MB_OK | MB_ICONERROR);
}

}  // namespace recomp::shell
