// SPDX-License-Identifier: MIT
// LD_PRELOAD shim for the start-up benchmark: when SDL's first window
// surface update has returned (on X11 it ends with XSync, so the pixels are
// on the server), CLOCK_MONOTONIC goes to the file FIRST_FRAME_FILE names.
// It measures any build the same way, the previous commit's included.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Rect SDL_Rect;

static int done;

static void stamp(void) {
  if (done) return;
  done = 1;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const char* path = getenv("FIRST_FRAME_FILE");
  FILE* f = path ? fopen(path, "w") : NULL;
  if (!f) return;
  fprintf(f, "%lld.%09ld\n", (long long)t.tv_sec, t.tv_nsec);
  fclose(f);
}

int SDL_UpdateWindowSurface(SDL_Window* w) {
  static int (*real)(SDL_Window*);
  if (!real) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  int r = real(w);
  stamp();
  return r;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* w, const SDL_Rect* rects, int n) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int);
  if (!real) real = (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  int r = real(w, rects, n);
  stamp();
  return r;
}
