// SPDX-License-Identifier: MIT
#include <SDL.h>

#include <cstdlib>

#include "shell/shell.h"

namespace recomp::shell {

// The text has already gone to standard error. Without a display there is
// nowhere to show a box, and SDL would fall back on helpers such as zenity
// that only print warnings of their own, so nothing more is tried.
void alert(const std::string& text) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "recomp installer", text.c_str(), nullptr);
}

}  // namespace recomp::shell
