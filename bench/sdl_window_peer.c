// SPDX-License-Identifier: MIT
// The window benchmark's peer: the least an SDL2 program does to show a
// 900 × 580 window, with the hints and the environment the installer's
// shell sets (shell_posix.cpp's openWindow), its surface filled with the
// header band's colour and shown once, then a bare loop of 30 ticks a
// second that only gathers events, until SIGTERM or the window's close.
// bench/ui_window_bench.py measures its first frame (through
// first_frame_shim.so) and the CPU of its loop beside the installer's.
#include <SDL.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static volatile sig_atomic_t closing = 0;

static void onTerm(int sig) {
  (void)sig;
  closing = 1;
}

int main(void) {
  signal(SIGTERM, onTerm);
  signal(SIGINT, onTerm);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  setenv("XCOMPOSEFILE", "/dev/null", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* win = SDL_CreateWindow("sdl2 window peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 900, 580,
                                     SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Surface* surf = win ? SDL_GetWindowSurface(win) : NULL;
  if (!surf) {
    fprintf(stderr, "the window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_FillRect(surf, NULL, SDL_MapRGB(surf->format, 0x0b, 0x0e, 0x14));
  SDL_UpdateWindowSurface(win);
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!closing) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (ev.type == SDL_QUIT) closing = 1;
    }
    next.tv_nsec += 1000000000L / 30;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_sec++;
      next.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) != 0 && !closing) {
    }
  }
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
