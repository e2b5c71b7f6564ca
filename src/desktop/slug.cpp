// SPDX-License-Identifier: MIT
#include "base/text.h"
#include "desktop/desktop.h"

namespace recomp::desktop {

using namespace base;
using term::Cmd;

std::string slug(const std::string& s) {
  std::string low = toLower(s), out;
  bool run = false;  // inside a run of characters other than a-z, 0-9
  for (size_t i = 0; i < low.size();) {
    Rune r = decodeRune(low, i);
    i += r.len;
    if ((r.cp >= 'a' && r.cp <= 'z') || (r.cp >= '0' && r.cp <= '9')) {
      out += char(r.cp);
      run = false;
    } else if (!run) {
      out += '-';
      run = true;
    }
  }
  size_t a = out.find_first_not_of('-');
  if (a == std::string::npos) return "";
  size_t b = out.find_last_not_of('-');
  return out.substr(a, b - a + 1);
}

}  // namespace recomp::desktop
