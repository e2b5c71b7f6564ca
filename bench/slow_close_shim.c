// SPDX-License-Identifier: MIT
// LD_PRELOAD shim for downloads_extract_bench --slow-close: each close of a
// regular file open for writing takes SLOW_CLOSE_US microseconds (1000 by
// default) more, as closing a file just written does on Windows while an
// antivirus scans it. Other closes are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

static int (*realClose)(int);
static long delayUs = 1000;

__attribute__((constructor)) static void init(void) {
  realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
  const char* d = getenv("SLOW_CLOSE_US");
  if (d) delayUs = atol(d);
}

int close(int fd) {
  struct stat st;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0 && (fl & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    struct timespec ts = {delayUs / 1000000, (delayUs % 1000000) * 1000};
    nanosleep(&ts, NULL);
  }
  return realClose(fd);
}
