// SPDX-License-Identifier: MIT
#include "shell/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include "shell/scale.h"

namespace recomp::shell {

namespace {

bool x11Info(SDL_Window* win, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

std::optional<double> xftDpi(SDL_Window* win) {
  SDL_SysWMinfo info;
  if (!x11Info(win, info)) return std::nullopt;
  // The RESOURCE_MANAGER property as it was when SDL opened the display.
  const char* resources = XResourceManagerString(info.info.x11.display);
  return resources ? xftDpiFrom(resources) : std::nullopt;
}

int x11Fd(SDL_Window* win) {
  SDL_SysWMinfo info;
  return x11Info(win, info) ? ConnectionNumber(info.info.x11.display) : -1;
}

void setLegacyTitle(SDL_Window* win, const std::string& title) {
  SDL_SysWMinfo info;
  if (!x11Info(win, info)) return;
  char* list[] = {const_cast<char*>(title.c_str())};
  XTextProperty prop;
  if (Xutf8TextListToTextProperty(info.info.x11.display, list, 1, XStdICCTextStyle, &prop) != Success) return;
  XSetWMName(info.info.x11.display, info.info.x11.window, &prop);
  XFree(prop.value);
}

}  // namespace recomp::shell
