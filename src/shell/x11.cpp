// SPDX-License-Identifier: MIT
#include "shell/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <algorithm>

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

struct X11Part::Impl {
  Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;  // over the surface's pixels, which it does not own
};

std::unique_ptr<X11Part> X11Part::make(SDL_Window* win, const SDL_Surface& surf) {
  SDL_SysWMinfo info;
  if (!x11Info(win, info)) return nullptr;
  Display* d = info.info.x11.display;
  XWindowAttributes wa;
  // Pixels by their red, green and blue masks (Xvfb's visuals are DirectColor).
  if (!XGetWindowAttributes(d, info.info.x11.window, &wa) || !wa.visual ||
      (wa.visual->c_class != TrueColor && wa.visual->c_class != DirectColor))
    return nullptr;
  const SDL_PixelFormat& f = *surf.format;
  // The surface's words are the visual's pixels, in this machine's order.
  const bool same = f.BytesPerPixel == 4 && f.Rmask == wa.visual->red_mask && f.Gmask == wa.visual->green_mask &&
                    f.Bmask == wa.visual->blue_mask && (wa.depth == 24 || wa.depth == 32) &&
                    ImageByteOrder(d) == (SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst);
  if (!same) return nullptr;
  XImage* image = XCreateImage(d, wa.visual, unsigned(wa.depth), ZPixmap, 0, static_cast<char*>(surf.pixels),
                               unsigned(surf.w), unsigned(surf.h), 32, surf.pitch);
  if (!image) return nullptr;
  std::unique_ptr<X11Part> p(new X11Part);
  p->impl_ = std::make_unique<Impl>();
  p->impl_->display = d;
  p->impl_->window = info.info.x11.window;
  p->impl_->gc = XCreateGC(d, info.info.x11.window, 0, nullptr);
  p->impl_->image = image;
  if (!p->impl_->gc) return nullptr;
  return p;
}

X11Part::~X11Part() {
  if (!impl_) return;
  if (impl_->image) {
    impl_->image->data = nullptr;  // the surface's
    XDestroyImage(impl_->image);
  }
  if (impl_->gc) XFreeGC(impl_->display, impl_->gc);
}

void X11Part::put(const SDL_Surface& surf, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, surf.w), y1 = std::min(y1, surf.h);
  if (x1 <= x0 || y1 <= y0) return;
  XPutImage(impl_->display, impl_->window, impl_->gc, impl_->image, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0));
  XFlush(impl_->display);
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
