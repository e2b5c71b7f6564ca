// SPDX-License-Identifier: MIT
// One small HTTP GET for the downloads module: libcurl on Linux, WinHTTP on
// Windows. Redirects are followed (at most 10), TLS is always verified, and
// no header of ours is sent besides the User-Agent.
#pragma once
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "base/error.h"

namespace recomp::downloads {

inline constexpr const char* kUserAgent = "recomp-installer";

struct HttpHead {
  int status = 0;
  std::string statusText;  // code and reason phrase: "404 Not Found"
};

struct HttpOptions {
  int timeoutMs = 0;        // overall limit for the request, redirects and body; 0: none
  std::stop_token stop;     // a stop request ends the transfer with a kCancelled error
};

// Where a transfer stopped, so callers can tell a request that never got an
// answer from one whose body broke off.
enum class HttpStage {
  kNone,     // completed
  kRequest,  // no response: connection, name lookup, TLS, redirects, time-out
  kHead,     // onHead refused the response; its error comes back unchanged
  kBody,     // while the body was read or handed to onBody
};

struct HttpResult {
  Error error;
  HttpStage stage = HttpStage::kNone;
};

// Called once with the final response's status, before any of its body; an
// error stops the transfer without reading the body.
using HeadFn = std::function<Error(const HttpHead&)>;
// Called with each piece of the body as it arrives; an error stops the transfer.
using BodyFn = std::function<Error(const char* data, size_t n)>;

HttpResult httpGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody);

// "404 Not Found": the server's reason phrase, or the standard one when the
// server sent none (HTTP/2 has none).
std::string statusText(int code, const std::string& reason);

}  // namespace recomp::downloads
