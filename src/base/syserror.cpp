// SPDX-License-Identifier: MIT
#include "base/syserror.h"

namespace recomp::base {

Error sysError(const char* op, const std::string& path, SysCode code) {
  return Error::of(std::string(op) + " " + path + ": " + sysErrorText(code), sysErrorKind(code));
}

Error sysError(const std::string& what, SysCode code) {
  return Error::of(what + ": " + sysErrorText(code), sysErrorKind(code));
}

std::string trimMessage(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace recomp::base
