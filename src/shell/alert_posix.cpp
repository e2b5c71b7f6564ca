// SPDX-License-Identifier: MIT
#include <SDL.h>

#include "shell/shell.h"

namespace recomp::shell {

// Without a display the box cannot be shown and SDL returns at once; the
// text has already gone to standard error.
void alert(const std::string& text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "recomp installer", text.c_str(), nullptr);
}

}  // namespace recomp::shell
