// SPDX-License-Identifier: MIT
#include <SDL.h>

#include "base/sys.h"
#include "shell/shell.h"

namespace recomp::shell {

// Without a display the box cannot be shown; the text has already gone to
// standard error. SDL would try zenity then, which complains there too.
void alert(const std::string& text) {
  if (base::getEnv("DISPLAY").empty() && base::getEnv("WAYLAND_DISPLAY").empty()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "recomp installer", text.c_str(), nullptr);
}

}  // namespace recomp::shell
