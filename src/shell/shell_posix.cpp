// SPDX-License-Identifier: MIT
// The SDL2 shell: one window of fixed size whose surface shows the frame,
// input gathered from SDL's events, ticks paced by the Pacer, and the
// frame's description offered to screen readers (access_posix.h) once the
// desktop's accessibility is on.
#include <SDL.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "shell/access_posix.h"
#include "shell/desk_posix.h"
#include "shell/keys.h"
#include "shell/loop.h"
#include "shell/scale.h"
#include "shell/shell.h"
#include "shell/x11.h"
#include "ui/raster.h"

namespace recomp::shell {

using ui::Image;
using ui::kLogicalHeight;
using ui::kLogicalWidth;

static volatile sig_atomic_t closeSignal = 0;

static void onCloseSignal(int) { closeSignal = 1; }

void watchCloseSignals() {
  struct sigaction sa {};
  sa.sa_handler = onCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

namespace {

struct Window {
  SDL_Window* win = nullptr;
  SDL_Cursor* arrow = nullptr;
  SDL_Cursor* hand = nullptr;

  ~Window() {
    if (win) SDL_DestroyWindow(win);
    if (arrow) SDL_FreeCursor(arrow);
    if (hand) SDL_FreeCursor(hand);
    SDL_Quit();
  }
};

Error sdlError(const char* what) { return Error::of(std::string(what) + ": " + SDL_GetError()); }

// An environment variable set for a while, then as it was. Only while no
// other thread runs and before any child starts: none inherits the value.
class EnvFor {
 public:
  EnvFor(const char* name, const char* value, bool onlyIfUnset = false) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    if (!(onlyIfUnset && old)) {
      setenv(name, value, 1);
      set_ = true;
    }
  }
  ~EnvFor() {
    if (!set_) return;
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvFor(const EnvFor&) = delete;
  EnvFor& operator=(const EnvFor&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
  bool set_ = false;
};

// SDL's video and a hidden window, without the slow parts of start-up that
// this window does not need: with no session bus, libdbus would fork
// dbus-launch to start one (a dead address makes it give up at once), and
// the input method would parse the locale's whole Compose file, which only
// text entry uses.
Error openWindow(Window& w, const std::string& title) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours are in place already
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Inhibiting the screensaver would be a D-Bus call, and an installer need not.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  EnvFor bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", true);
  EnvFor compose("XCOMPOSEFILE", "/dev/null");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdlError("SDL_Init");
  // The frame is drawn on the CPU and shown through the window surface. On
  // X11 that surface is shared memory the server reads as it is; by default
  // SDL would put a texture behind it, which on machines without a GPU means
  // a software OpenGL pipeline costing several times the drawing. Drivers
  // without a surface of their own (Wayland) keep the texture.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::string_view(driver) == "x11")
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  w.win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kLogicalWidth, kLogicalHeight,
                           SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!w.win) return sdlError("SDL_CreateWindow");
  setLegacyTitle(w.win, title);
  w.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  w.hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  SDL_StopTextInput();  // no text entry: keys arrive as key events alone
  return {};
}

// Sizes the hidden window for the desktop's scale, centred, and shows it.
void showScaled(Window& w) {
  ScaleSources s = scaleFromEnvironment();
  int unitsW = kLogicalWidth, pixelsW = kLogicalWidth, h = 0;
  SDL_GetWindowSize(w.win, &unitsW, &h);
  SDL_GetWindowSizeInPixels(w.win, &pixelsW, &h);
  if (unitsW > 0 && pixelsW > 0) s.sdlRatio = double(pixelsW) / double(unitsW);
  s.xftDpi = xftDpi(w.win);
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(w.win)), &usable) != 0) usable = {};
  const double k = chooseScale(s, usable.w, usable.h);
  SDL_SetWindowSize(w.win, int(kLogicalWidth * k / s.sdlRatio), int(kLogicalHeight * k / s.sdlRatio));
  SDL_SetWindowPosition(w.win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowWindow(w.win);
}

// Window events after which the window's pixels must be shown anew.
bool needsWholeFrame(Uint8 event) {
  switch (event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: return true;
    default: return false;
  }
}

// The loop over one window: input, the tick (shell/loop.h), and a present
// of the rows that changed.
class Loop {
 public:
  Loop(ui::FrameCallbacks& a, Window& w, const std::string& title)
      : a_(a),
        w_(w),
        in_(a.input()),
        ticker_(a, Pacer::Clock::now()),
        access_(w.win, title, in_),
        xfd_(x11Fd(w.win)),
        desk_({[win = w.win] { SDL_FlashWindow(win, SDL_FLASH_UNTIL_FOCUSED); },
               [win = w.win] { SDL_RaiseWindow(win); }}),
        deskNotifier_(desk_) {}

  Error run() {
    for (int64_t ticks = 1;; ticks++) {
      SDL_Surface* surf = SDL_GetWindowSurface(w_.win);
      if (!surf) return sdlError("SDL_GetWindowSurface");
      if (surf != populated_) populate(*surf);
      gatherInput(*surf);
      if (!ticker_.tick()) return {};
      if (ticker_.handChanged()) SDL_SetCursor(ticker_.hand() ? w_.hand : w_.arrow);
      if (Error e = present()) return e;
      const auto now = Pacer::Clock::now();
      describe(ticker_.drew(), ticks, now);
      deskNotifier_.update(a_.outside(), SDL_GetWindowFlags(w_.win) & SDL_WINDOW_INPUT_FOCUS, now);
      ticker_.paced(now);
      waitForTick(ticker_.pacer());
    }
  }

 private:
  void gatherInput(const SDL_Surface& surf) {
    bool downThisTick = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT: in_.closeAsked = true; break;  // the window's close button
        case SDL_MOUSEBUTTONDOWN: downThisTick = downThisTick || ev.button.button == SDL_BUTTON_LEFT; break;
        case SDL_KEYDOWN:
          if (std::optional<ui::Key> k = keyOf(ev.key.keysym.sym, ev.key.keysym.mod & KMOD_SHIFT, ev.key.repeat != 0))
            in_.keys.push_back(*k);
          break;
        case SDL_MOUSEWHEEL:
          in_.wheel += wheelNotches(ev.wheel.preciseY);
          break;
        case SDL_WINDOWEVENT:
          exposed_ = exposed_ || needsWholeFrame(ev.window.event);
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) access_.focus(true);
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) access_.focus(false);
          break;
      }
    }
    if (closeSignal) in_.closed = true;

    // The surface's size is the truth: on Wayland it may be smaller than the
    // window's size in pixels, and drawing for the larger one would show a corner.
    int winW = kLogicalWidth, winH = kLogicalHeight;
    SDL_GetWindowSize(w_.win, &winW, &winH);
    in_.scale = double(surf.w) / kLogicalWidth;
    const double perUnit = winW > 0 ? double(surf.w) / winW : 1;
    unitsPerLogical_ = in_.scale / perUnit;
    int mx = 0, my = 0;
    const bool pressed = SDL_GetMouseState(&mx, &my) & SDL_BUTTON(SDL_BUTTON_LEFT);
    ticker_.button(downThisTick, pressed);
    in_.cursorX = mx * perUnit;
    in_.cursorY = my * perUnit;
  }

  // Shows the rows that differ from the frame on screen; everything when
  // the window was exposed, resized or shown. SDL's update waits for the X
  // server after each (a round trip that costs a still work screen most of
  // its time); a few rows go without it (putPart).
  Error present() {
    SDL_Surface* surf = SDL_GetWindowSurface(w_.win);
    if (!surf) return sdlError("SDL_GetWindowSurface");
    const std::optional<std::pair<int, int>> rows = ticker_.rowsToShow(exposed_);
    if (!rows) return {};
    const Image& img = ticker_.frame();
    const int y0 = std::min(rows->first, surf->h), y1 = std::min(rows->second, surf->h);
    // Only the columns the draw may have changed: the rest of the surface
    // holds the frame on screen already.
    const auto [cols0, cols1] = ticker_.columnsToShow(exposed_);
    const int x0 = std::min(cols0, surf->w), x1 = std::clamp(cols1, x0, std::min(img.w, surf->w));
    const uint32_t* from = img.px.data() + size_t(y0) * size_t(img.w) + size_t(x0);
    uint8_t* to = static_cast<uint8_t*>(surf->pixels) + size_t(y0) * size_t(surf->pitch) +
                  size_t(x0) * size_t(surf->format->BytesPerPixel);
    if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
    SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_ARGB8888, from, img.w * 4, surf->format->format, to,
                      surf->pitch);
    if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
    const SDL_Rect changed{x0, y0, x1 - x0, y1 - y0};
    const bool sent = !exposed_ && putPart(*surf, x0, y0, x1, y1);
    if (!sent && (exposed_ ? SDL_UpdateWindowSurface(w_.win) : SDL_UpdateWindowSurfaceRects(w_.win, &changed, 1)))
      return sdlError("SDL_UpdateWindowSurface");
    exposed_ = false;
    ticker_.shown(*rows, {x0, x1});
    return {};
  }

  // A few rows (a quarter of the frame at most: the work screen's bar), of
  // the columns the draw may have changed, straight to the X server; false
  // when they go through SDL instead.
  bool putPart(const SDL_Surface& surf, int x0, int y0, int x1, int y1) {
    if ((y1 - y0) * 4 > surf.h) return false;
    // A new surface (SDL makes one after a resize) may reuse the old one's
    // address: its pixels and size tell them apart.
    const PartFor now{surf.pixels, surf.w, surf.h, surf.pitch};
    if (!(partFor_ == now)) {
      partFor_ = now;
      part_ = X11Part::make(w_.win, surf);
    }
    if (!part_) return false;
    part_->put(surf, x0, y0, x1, y1);
    return true;
  }

  // Maps the whole of a new window surface at once. Its pages would
  // otherwise each cost a fault when the first frame is copied in: hundreds
  // of them, tens of milliseconds on some virtual machines.
  void populate(const SDL_Surface& surf) {
    populated_ = &surf;
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE)), from = uintptr_t(surf.pixels) & ~(page - 1);
    const uintptr_t to = uintptr_t(surf.pixels) + size_t(surf.pitch) * size_t(surf.h);
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // older kernels: faults as before
#endif
  }

  // The screen readers' side of a tick: the desktop's accessibility asked
  // about once the first frame is on screen, the bus served, and a new
  // frame described (or the last one, when the bridge has just started).
  void describe(bool drew, int64_t ticks, Pacer::Clock::time_point now) {
    const bool wasActive = access_.active();
    if (ticks == 2) access_.watchDesktop();
    access_.tick(now);
    if (access_.active() && (drew || !wasActive)) access_.frame(a_.description(), unitsPerLogical_, now);
  }

  // Sleeps until the next tick; a still or calm window waits longer, until
  // input.
  // While a screen reader may be listening, the wait serves its requests.
  void waitForTick(const Pacer& pacer) {
    auto due = pacer.due(false);
    const auto now = Pacer::Clock::now();
    if (access_.active()) {
      if (pacer.waitsForInput() && due > now && stillWaitServing(due)) due = pacer.due(true);
      access_.waitUntil(due, -1);
    } else if (pacer.waitsForInput() && due > now) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
      if (SDL_WaitEventTimeout(nullptr, int(ms)) == 1) due = pacer.due(true);
    }
    std::this_thread::sleep_until(due);
  }

  // A still window's wait while serving the bus: true when input (an event
  // of the window system, or a press through the bus) ends it early.
  // Without the X connection's descriptor to wait on, SDL is asked every
  // 20 ms.
  bool stillWaitServing(Pacer::Clock::time_point due) {
    for (;;) {
      SDL_PumpEvents();
      if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || !in_.presses.empty()) return true;
      const auto now = Pacer::Clock::now();
      if (now >= due) return false;
      access_.waitUntil(xfd_ >= 0 ? due : std::min(due, now + std::chrono::milliseconds(20)), xfd_);
    }
  }

  ui::FrameCallbacks& a_;
  Window& w_;
  ui::Input& in_;
  Ticker ticker_;
  AtkBridge access_;
  const int xfd_;               // the X connection's descriptor, -1 on other window systems
  double unitsPerLogical_ = 1;  // window coordinates per logical pixel
  const SDL_Surface* populated_ = nullptr;
  struct PartFor {
    const void* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
    bool operator==(const PartFor&) const = default;
  } partFor_;                      // the surface part_ was made for
  std::unique_ptr<X11Part> part_;  // null where parts go through SDL
  bool exposed_ = true;  // the window needs a whole frame
  BusDesk desk_;         // the launcher, notifications, sleep: nothing until a build starts
  DeskNotifier deskNotifier_;
};

}  // namespace

Error runFrameLoop(ui::FrameCallbacks& a, const std::string& title) {
  Window w;
  if (Error e = openWindow(w, title)) return e;
  showScaled(w);
  return Loop(a, w, title).run();
}

}  // namespace recomp::shell
