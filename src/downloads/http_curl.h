// SPDX-License-Identifier: MIT
// libcurl's options, each one checked (http_posix.cpp): a libcurl that
// refuses one (older than the one we were built with, or built without a
// feature) fails the request instead of running it without that option.
#pragma once
#include <curl/curl.h>

#include <string>

#include "base/error.h"

namespace recomp::downloads {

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
