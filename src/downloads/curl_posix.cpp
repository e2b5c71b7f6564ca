// SPDX-License-Identifier: MIT
// Loading libcurl (http_curl.h).
#include <dlfcn.h>

#include "downloads/http_curl.h"

namespace recomp::downloads {

namespace {

// The library's name in the system's loader: the one of libcurl's ABI 4,
// every libcurl since 7.16.
constexpr const char* kSoname = "libcurl.so.4";

CurlLib loaded;  // written once, by startCurl's first call, before any use

// dlerror's text, or what to say when it has none.
std::string loaderError(const char* otherwise) {
  const char* e = ::dlerror();
  return e ? e : otherwise;
}

}  // namespace

// A library that lacks a function stays loaded all the same: nothing is
// gained by unloading it.
Error loadCurl(const char* soname, CurlLib& lib) {
  void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) return Error::of("the system's libcurl cannot be loaded (" + loaderError(soname) + ")");
  // curl_multi_wakeup, the newest of them, came with libcurl 7.68.
#define RECOMP_CURL_FIND(f)                                                                      \
  lib.f = reinterpret_cast<decltype(lib.f)>(::dlsym(h, #f));                                     \
  if (!lib.f) return Error::of(std::string(soname) + " has no " #f ": libcurl 7.68 or later is needed");
  RECOMP_CURL_CALLS(RECOMP_CURL_FIND)
#undef RECOMP_CURL_FIND
  return {};
}

Error startCurl() {
  // A function-local static: the first caller loads, the others wait.
  static const Error started = [] {
    if (Error e = loadCurl(kSoname, loaded)) return e;
    if (CURLcode rc = loaded.curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      return Error::of(std::string("libcurl does not start (") + loaded.curl_easy_strerror(rc) + ")");
    return Error();
  }();
  return started;
}

const CurlLib& curlLib() { return loaded; }

}  // namespace recomp::downloads
