// SPDX-License-Identifier: MIT
#include <dlfcn.h>

#include "base/log.h"
#include "shell/atk_posix.h"

namespace recomp::shell::atk {

// Opens the four libraries and resolves each entry of RECOMP_ATK_CALLS into the member of the same
// name. loaded is set only when every symbol was found, so after a false the table may be partly
// filled, and a later call starts over.
bool Api::load() {
  if (loaded) return true;
  void* bridge = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  void* atk = dlopen("libatk-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
  void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!bridge || !atk || !gobject || !glib) {
    base::note(std::string("accessibility: cannot load ATK and its bridge: ") + dlerror());
    return false;
  }
#define RECOMP_LOAD(lib, f)                                                  \
f = reinterpret_cast<decltype(f)>(dlsym(lib, #f));                         \
if (!f) {                                                                  \
  base::note("accessibility: " #f " is missing from its library");         \
  return false;                                                            \
}
  // The first field of an entry names one of the handles above, so these locals must keep their
  // names.
  RECOMP_ATK_CALLS(RECOMP_LOAD)
#undef RECOMP_LOAD
  loaded = true;
  return true;
}

Api& api() {
  static Api a;
  return a;
}

}  // namespace recomp::shell::atk
