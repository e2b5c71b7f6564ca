// SPDX-License-Identifier: MIT
#include <windows.h>

#include "base/files.h"
#include "base/room.h"
#include "base/syserror.h"
#include "base/text.h"
#include "base/win.h"

namespace recomp::base {

Error freeRoom(const std::string& p, Room& out) {
  out = Room();
  if (Error e = freeSpace(p, out.free)) return e;
  // The drive ("D:\") or share ("\\server\share\") that holds the path,
  // which need not exist yet.
  wchar_t volume[MAX_PATH + 1];
  const std::wstring w = widen(p.empty() ? "." : p);
  if (!GetVolumePathNameW(w.c_str(), volume, MAX_PATH + 1)) return sysError("the drive of", p);
  std::string v = narrow(volume);
  if (startsWith(v, "\\\\?\\UNC\\")) v = "\\\\" + v.substr(8);
  if (startsWith(v, "\\\\?\\")) v = v.substr(4);
  while (v.size() > 1 && v.back() == '\\') v.pop_back();
  out.volume = v;
  return {};
}

}  // namespace recomp::base
