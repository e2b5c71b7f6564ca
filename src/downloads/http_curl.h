// SPDX-License-Identifier: MIT
// libcurl for http_posix.cpp: the system's libcurl.so.4, loaded when the
// first transfer starts (a start that makes no request maps neither it nor
// the dozens of libraries it needs), and its options, each one checked: a
// libcurl that refuses one (older than the one we were built with, or built
// without a feature) fails the request instead of running it without that
// option.
#pragma once
#include <curl/curl.h>

#include <string>

#include "base/error.h"

namespace recomp::downloads {

// The functions of libcurl this module calls.
#define RECOMP_CURL_CALLS(X)                                                     \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_multi_init)                  \
  X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle)     \
  X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_wakeup)                  \
  X(curl_multi_info_read) X(curl_multi_strerror) X(curl_slist_append)            \
  X(curl_slist_free_all)

struct CurlLib {
#define RECOMP_CURL_MEMBER(f) decltype(&::f) f = nullptr;
  RECOMP_CURL_CALLS(RECOMP_CURL_MEMBER)
#undef RECOMP_CURL_MEMBER
};

// Loads the library named soname (never unloaded) and finds each function;
// the error says what is missing. curl_posix.cpp.
Error loadCurl(const char* soname, CurlLib& lib);
// The system's libcurl, loaded and curl_global_init'ed by the first call,
// once, whichever thread makes it (the others wait for it); the error is
// the reason it cannot be, for every call.
Error startCurl();
// The library startCurl loaded; only after it succeeded.
const CurlLib& curlLib();

// The functions under libcurl's own names in this namespace, so the code
// reads as libcurl's documentation does and calls the loaded library. They
// are objects, not functions, so a call never finds the real function
// through its arguments' types (argument-dependent lookup), and a call that
// missed them would not link: the program does not link libcurl.
template <auto F>
struct CurlCall {
  template <class... A>
  auto operator()(A... a) const {
    return (curlLib().*F)(a...);
  }
};
#define RECOMP_CURL_CALL(f) inline constexpr CurlCall<&CurlLib::f> f{};
RECOMP_CURL_CALLS(RECOMP_CURL_CALL)
#undef RECOMP_CURL_CALL

class CurlOptions {
 public:
  CurlOptions(CURL* c, const std::string& url) : c_(c), url_(url) {}

  // Sets one option unless an earlier one failed; the first failure is kept.
  template <class V>
  void set(CURLoption option, const char* name, V value) {
    if (!error_) check(curl_easy_setopt(c_, option, value), name);
  }

  // The schemes the request and its redirects may use: only https for an
  // https address, else http and https. The text options came with libcurl
  // 7.85; an older one gets the same sets through the bit masks it has.
  void protocols(bool httpsOnly) {
    const char* names = httpsOnly ? "https" : "http,https";
#if CURL_AT_LEAST_VERSION(7, 85, 0)
    if (error_) return;
    CURLcode a = curl_easy_setopt(c_, CURLOPT_PROTOCOLS_STR, names);
    CURLcode b = a == CURLE_OK ? curl_easy_setopt(c_, CURLOPT_REDIR_PROTOCOLS_STR, names) : a;
    if (b != CURLE_UNKNOWN_OPTION) {
      check(b, a == CURLE_OK ? "CURLOPT_REDIR_PROTOCOLS_STR" : "CURLOPT_PROTOCOLS_STR");
      return;
    }
#endif
    (void)names;
    const long mask = httpsOnly ? long(CURLPROTO_HTTPS) : long(CURLPROTO_HTTP | CURLPROTO_HTTPS);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    set(CURLOPT_PROTOCOLS, "CURLOPT_PROTOCOLS", mask);
    set(CURLOPT_REDIR_PROTOCOLS, "CURLOPT_REDIR_PROTOCOLS", mask);
#pragma GCC diagnostic pop
  }

  // "GET <url>: the HTTP client refused CURLOPT_X (<curl's reason>)".
  const Error& error() const { return error_; }

 private:
  void check(CURLcode rc, const char* name) {
    if (rc != CURLE_OK)
      error_ = Error::of("GET " + url_ + ": the HTTP client refused " + name + " (" + curl_easy_strerror(rc) + ")");
  }

  CURL* c_;
  std::string url_;
  Error error_;
};

}  // namespace recomp::downloads
