// SPDX-License-Identifier: MIT
#include <windows.h>

#include "shell/keys.h"

namespace recomp::shell {

using ui::Key;

std::optional<Key> keyOf(int64_t code, bool shift, bool repeat) {
  switch (code) {
    case VK_TAB: return shift ? Key::kBackTab : Key::kTab;
    case VK_RETURN: return repeat ? std::nullopt : std::optional(Key::kEnter);
    case VK_SPACE: return repeat ? std::nullopt : std::optional(Key::kSpace);
    case VK_ESCAPE: return repeat ? std::nullopt : std::optional(Key::kEscape);
    case VK_PRIOR: return Key::kPageUp;
    case VK_NEXT: return Key::kPageDown;
    case VK_HOME: return Key::kHome;
    case VK_END: return Key::kEnd;
    default: return std::nullopt;
  }
}

double wheelNotches(double amount) { return amount / WHEEL_DELTA; }

}  // namespace recomp::shell
