// SPDX-License-Identifier: MIT
// LD_PRELOAD shim for the start-up benchmark: when SDL's first window
// surface update has returned (on X11 it ends with XSync, so the pixels are
// on the server), CLOCK_MONOTONIC goes to the file FIRST_FRAME_FILE names.
// It measures any build the same way, the previous commit's included.
// With FIRST_FRAME_X=1 it stamps instead after the first image sent to the
// X server that holds the header band's colour (#0b0e14), then XSync: that
// is how the Windows build's first frame reaches the screen under Wine,
// whose X11 driver the shim sees too.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static int xMode(void) {
  const char* v = getenv("FIRST_FRAME_X");
  return v && strcmp(v, "1") == 0;
}

int SDL_UpdateWindowSurface(SDL_Window* w) {
  static int (*real)(SDL_Window*);
  if (!real) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  int r = real(w);
  if (!xMode()) stamp();
  return r;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* w, const SDL_Rect* rects, int n) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int);
  if (!real) real = (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
  int r = real(w, rects, n);
  if (!xMode()) stamp();
  return r;
}

// XSync through dlsym: the shim links no X library, as it is loaded into
// every process of a Wine session, the server's included.
static void sync(Display* d) {
  static int (*real)(Display*, Bool);
  if (!real) real = (int (*)(Display*, Bool))dlsym(RTLD_NEXT, "XSync");
  if (real) real(d, False);
}

// Whether the part of img that is sent holds a pixel of the header band.
static int holdsFrame(const XImage* img, int x, int y, unsigned w, unsigned h) {
  if (img->bits_per_pixel != 32 || !img->data) return 0;
  for (unsigned r = 0; r < h; r++) {
    const uint32_t* row = (const uint32_t*)(img->data + (size_t)(y + (int)r) * (size_t)img->bytes_per_line) + x;
    for (unsigned c = 0; c < w; c++) {
      if ((row[c] & 0xffffff) == 0x0b0e14) return 1;
    }
  }
  return 0;
}

int XPutImage(Display* d, Drawable dr, GC gc, XImage* img, int sx, int sy, int dx, int dy, unsigned w, unsigned h) {
  static int (*real)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned);
  if (!real)
    real = (int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned))dlsym(RTLD_NEXT,
                                                                                                 "XPutImage");
  int r = real(d, dr, gc, img, sx, sy, dx, dy, w, h);
  if (!done && xMode() && holdsFrame(img, sx, sy, w, h)) {
    sync(d);
    stamp();
  }
  return r;
}

Bool XShmPutImage(Display* d, Drawable dr, GC gc, XImage* img, int sx, int sy, int dx, int dy, unsigned w,
                  unsigned h, Bool sendEvent) {
  static Bool (*real)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool);
  if (!real)
    real = (Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool))dlsym(
        RTLD_NEXT, "XShmPutImage");
  Bool r = real(d, dr, gc, img, sx, sy, dx, dy, w, h, sendEvent);
  if (!done && xMode() && holdsFrame(img, sx, sy, w, h)) {
    sync(d);
    stamp();
  }
  return r;
}
