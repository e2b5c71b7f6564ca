// SPDX-License-Identifier: MIT
#include <SDL.h>

#include "shell/keys.h"

namespace recomp::shell {

using ui::Key;

std::optional<Key> keyOf(int64_t code, bool shift, bool repeat) {
  switch (code) {
    case SDLK_TAB: return shift ? Key::kBackTab : Key::kTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return repeat ? std::nullopt : std::optional(Key::kEnter);
    case SDLK_SPACE: return repeat ? std::nullopt : std::optional(Key::kSpace);
    case SDLK_ESCAPE: return repeat ? std::nullopt : std::optional(Key::kEscape);
    case SDLK_PAGEUP: return Key::kPageUp;
    case SDLK_PAGEDOWN: return Key::kPageDown;
    case SDLK_HOME: return Key::kHome;
    case SDLK_END: return Key::kEnd;
    default: return std::nullopt;
  }
}

double wheelNotches(double amount) { return amount; }

}  // namespace recomp::shell
