// SPDX-License-Identifier: MIT
// One small HTTP GET for the downloads module: libcurl on Linux, WinHTTP on
// Windows. Redirects are followed (at most 10, never from https to http,
// never an answer with two Location headers), TLS is always verified (and
// libcurl asks for TLS 1.2 at least), no error names the address's user or
// password (withoutCredentials), and no header of ours is sent besides the
// User-Agent (and Range with If-Range when resuming).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/tasks.h"

namespace recomp::downloads {

inline constexpr const char* kUserAgent = "recomp-installer";

// A transfer that moves fewer bytes than this per second, averaged over the
// stall window, has stalled.
inline constexpr uint64_t kMinBytesPerSecond = 1024;

// The network's time limits. Tests shorten them with TARNWICK_NET_LIMITS,
// e.g. "connect=300,stall=1000,retry=20" (milliseconds; any subset).
struct NetLimits {
  int connectMs = 30000;  // making one connection: name lookup, TCP, TLS
  int stallMs = 60000;    // the stall window
  int retryMs = 1000;     // the first wait before a retry; each next one doubles
};
NetLimits netLimits();

// The bytes a 206 answer holds: first to last of total (-1: unknown).
struct ContentRange {
  int64_t first = -1, last = -1, total = -1;
  bool operator==(const ContentRange&) const = default;
};

struct HttpHead {
  int status = 0;
  std::string statusText;  // code and reason phrase: "404 Not Found"
  int64_t length = -1;     // Content-Length; -1 when the server sent none
  ContentRange range;      // a 206 answer's Content-Range; all -1 when absent or malformed
  std::string etag;          // the ETag, as sent ("" for none)
  std::string lastModified;  // Last-Modified, as sent ("" for none)
};

struct HttpOptions {
  int timeoutMs = 0;     // the whole request: redirects, head and body; 0: none
  std::stop_token stop;  // a stop request ends the transfer with a kCancelled error
  int connectMs = NetLimits().connectMs;  // each connection; 0: none
  int stallMs = NetLimits().stallMs;      // the stall window; 0: no stall check
  uint64_t from = 0;     // asks for the body from this byte on (Range); a 206 head says yes
  // With from: If-Range, the validator (an ETag, or a Last-Modified date)
  // of the version the bytes before from came from. A server sends the
  // rest only of that version, else the whole of its own.
  std::string ifRange;
  // Windows: the set that runs the request's worker thread (see
  // http_windows.cpp); null: the module's own. Unused elsewhere.
  base::TaskSet* workers = nullptr;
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
  bool timedOut = false;  // a limit ended it: connecting, the stall window or timeoutMs
  // A proxy answered 407: it wants a sign-in. Its host ("" when the system
  // does not say); the error then reads "GET <url>: the proxy <host> asks
  // for a sign-in (407 Proxy Authentication Required)", stage kRequest.
  bool proxySignIn = false;
  std::string proxyHost = {};
};

// Called once with the final response's status, before any of its body; an
// error stops the transfer without reading the body.
using HeadFn = std::function<Error(const HttpHead&)>;
// Called with each piece of the body as it arrives; an error stops the transfer.
using BodyFn = std::function<Error(const char* data, size_t n)>;

// A stop request, the stall window or timeoutMs ends the call at once (on
// Windows within a few milliseconds, on Linux within one poll).
HttpResult httpGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody);

// "404 Not Found": the server's reason phrase, or the standard one when the
// server sent none (HTTP/2 has none).
std::string statusText(int code, const std::string& reason);

}  // namespace recomp::downloads
