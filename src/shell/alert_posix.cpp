// SPDX-License-Identifier: MIT
#include <SDL.h>

#include "base/lang.h"
#include "base/sys.h"
#include "shell/shell.h"

namespace recomp::shell {

// Without a display the box cannot be shown; the text has already gone to
// standard error. SDL would try zenity then, which complains there too.
void alert(const std::string& text) {
  if (base::getEnv("DISPLAY").empty() && base::getEnv("WAYLAND_DISPLAY").empty()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, std::string(base::tr("recomp installer")).c_str(), text.c_str(), nullptr);
}

}  // namespace recomp::shell
