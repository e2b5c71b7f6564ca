// SPDX-License-Identifier: MIT
#include <errno.h>
#include <string.h>

#include "base/syserror.h"

namespace recomp::base {

SysCode lastSysCode() { return errno; }

Error::Kind sysErrorKind(SysCode code) {
  switch (code) {
    case ENOENT: return Error::Kind::kNotFound;
    case EEXIST: return Error::Kind::kExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Error::Kind::kNoSpace;
    default: return Error::Kind::kOther;
  }
}

std::string sysErrorText(SysCode code) { return ::strerror(code); }

}  // namespace recomp::base
