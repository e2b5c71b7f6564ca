// SPDX-License-Identifier: MIT
#include "ui/palette.h"

#include <algorithm>
#include <string_view>

namespace recomp::ui {

bool parseAccent(const std::string& text, Color& c) {
  std::string_view s = text;
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char ch : s) {
    int d;
    if (ch >= '0' && ch <= '9') {
      d = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      d = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      d = ch - 'A' + 10;
    } else {
      return false;
    }
    v = v * 16 + uint64_t(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  c = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
  return true;
}

Color lighten(Color c, int d) {
  auto ch = [d](uint8_t v) { return uint8_t(std::clamp(int(v) + d, 0, 255)); };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

}  // namespace recomp::ui
