// SPDX-License-Identifier: MIT
// What SDL leaves undone on X11, through SDL's own connection (in a file of
// its own: Xlib's names clash with ours). On other window systems these do
// nothing.
#pragma once
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;
struct SDL_Surface;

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

// A part of the window surface's pixels sent to the X server as they are
// (XPutImage: the request carries them), without the round trip SDL's
// update waits for after each one: for the few rows of a calm window's
// frames. Made only for an X11 window whose surface is in its visual's
// own format.
class X11Part {
 public:
  static std::unique_ptr<X11Part> make(SDL_Window* win, const SDL_Surface& surf);
  ~X11Part();
  X11Part(const X11Part&) = delete;
  X11Part& operator=(const X11Part&) = delete;
  // The pixels [x0, x1) x [y0, y1) of surf (the one it was made for).
  void put(const SDL_Surface& surf, int x0, int y0, int x1, int y1);

 private:
  X11Part() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace recomp::shell
