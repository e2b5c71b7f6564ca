// SPDX-License-Identifier: MIT
// What SDL leaves undone on X11, through SDL's own connection (in a file of
// its own: Xlib's names clash with ours). On other window systems these do
// nothing.
#pragma once
#include <optional>
#include <string>

struct SDL_Window;

namespace recomp::shell {

// Xft.dpi of the display that win is on, the desktop's scale on X11.
std::optional<double> xftDpi(SDL_Window* win);

// The X server connection's file descriptor: readable when events come.
// -1 on other window systems.
int x11Fd(SDL_Window* win);

// WM_NAME as the window-manager conventions have it: STRING when Latin-1
// holds the title, else COMPOUND_TEXT. SDL writes it in the locale's own
// encoding, which tools and window managers that read only WM_NAME cannot
// decode. (_NET_WM_NAME, in UTF-8, is SDL's.)
void setLegacyTitle(SDL_Window* win, const std::string& title);

}  // namespace recomp::shell
