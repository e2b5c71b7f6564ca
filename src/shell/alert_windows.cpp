// SPDX-License-Identifier: MIT
#include <windows.h>

#include "base/lang.h"
#include "base/win.h"
#include "shell/shell.h"

namespace recomp::shell {

// Shows the text in a modal error box without an owner window, returning once it is dismissed.
void alert(const std::string& text) {
  MessageBoxW(nullptr, base::widen(text).c_str(), base::widen(std::string(base::tr("recomp installer"))).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace recomp::shell
