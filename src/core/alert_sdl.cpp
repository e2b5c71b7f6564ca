#include <SDL.h>

#include "core/log.h"

// Without a display the box cannot be shown and SDL returns at once; the
// text has already gone to standard error.
void alert(const std::string& text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "recomp installer", text.c_str(), nullptr);
}
