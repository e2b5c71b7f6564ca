// SPDX-License-Identifier: MIT
#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "shell/shell.h"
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

}  // namespace

Error runFrameLoop(ui::FrameCallbacks& a, const std::string& title) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours are in place already
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdlError("SDL_Init");
  // The frame is drawn on the CPU and shown through the window surface. On
  // X11 that surface is shared memory the server reads as it is; by default
  // SDL would put a texture behind it, which on machines without a GPU means
  // a software OpenGL pipeline costing several times the drawing. Drivers
  // without a surface of their own (Wayland) keep the texture.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::string_view(driver) == "x11")
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Window w;
  w.win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kLogicalWidth, kLogicalHeight,
                           SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w.win) return sdlError("SDL_CreateWindow");
  w.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  w.hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  bool showingHand = false;

  using clock = std::chrono::steady_clock;
  const auto tick = std::chrono::microseconds(1000000 / 30);
  auto next = clock::now();
  Image img;
  ui::Input& in = a.input();
  int64_t held = 0;
  for (;;) {
    bool downThisTick = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (ev.type == SDL_QUIT) in.closed = true;
      if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) downThisTick = true;
    }
    if (closeSignal) in.closed = true;

    int winW = kLogicalWidth, winH = kLogicalHeight, outW = kLogicalWidth, outH = kLogicalHeight;
    SDL_GetWindowSize(w.win, &winW, &winH);
    SDL_GetWindowSizeInPixels(w.win, &outW, &outH);
    if (winW <= 0 || outW <= 0) outW = winW, outH = winH;
    in.scale = double(outW) / double(winW);
    int mx = 0, my = 0;
    bool pressed = SDL_GetMouseState(&mx, &my) & SDL_BUTTON(SDL_BUTTON_LEFT);
    held = downThisTick ? 1 : (pressed ? held + 1 : 0);
    in.leftTicks = held;
    in.cursorX = mx * in.scale;
    in.cursorY = my * in.scale;

    auto [devW, devH] = a.layout(kLogicalWidth, kLogicalHeight);
    if (!a.update()) break;
    if (a.pointer() != showingHand) {
      showingHand = a.pointer();
      SDL_SetCursor(showingHand ? w.hand : w.arrow);
    }

    if (img.w != devW || img.h != devH) img.resize(devW, devH);
    a.draw(img);
    SDL_Surface* surf = SDL_GetWindowSurface(w.win);
    if (!surf) return sdlError("SDL_GetWindowSurface");
    if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
    SDL_ConvertPixels(std::min(devW, surf->w), std::min(devH, surf->h), SDL_PIXELFORMAT_ARGB8888, img.px.data(),
                      devW * 4, surf->format->format, surf->pixels, surf->pitch);
    if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
    SDL_UpdateWindowSurface(w.win);

    next += tick;
    auto now = clock::now();
    if (next > now) {
      std::this_thread::sleep_for(next - now);
    } else if (now - next > 5 * tick) {
      next = now;  // fell far behind (a blocking action): do not race to catch up
    }
  }
  return {};
}

}  // namespace recomp::shell
