// SPDX-License-Identifier: MIT
// What both HTTP clients share, apart so that it can be tested on any
// system: the limits a transfer is watched against, the redirect rule and
// the parsing of the few headers we read.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/http.h"

namespace recomp::downloads {

using SteadyClock = std::chrono::steady_clock;

// What ends a transfer besides the client's own calls: a stop request, the
// whole request's deadline and the stall window. Windows tumble: each
// window must bring at least kMinBytesPerSecond per second of it, headers
// included. Both clients ask it between their calls.
class TransferWatch {
 public:
  enum class Verdict { kGoOn, kStalled, kTimedOut };
  TransferWatch(const std::string& url, const HttpOptions& opt, SteadyClock::time_point start);
  // The transfer's end at now, or nullopt to go on: a stop request first
  // ("GET <url>: cancelled", kCancelled), then a stall or the deadline
  // (timedOut). Before the head (headSeen false) the stage is kRequest and
  // the texts name the URL; after it kBody, and a limit's text stands alone.
  // received: every byte so far, headers and body.
  std::optional<HttpResult> verdict(SteadyClock::time_point now, uint64_t received, bool headSeen);
  // The limits alone.
  Verdict check(SteadyClock::time_point now, uint64_t received);
  // The next moment check may give another verdict.
  SteadyClock::time_point next() const;
  // "the transfer stalled: less than 1 KB/s over 60 s"
  std::string stallText() const;
  std::string timeoutText() const;  // "timed out after 5 s"

 private:
  std::string url_;
  std::stop_token stop_;
  int stallMs_, timeoutMs_;
  SteadyClock::time_point deadline_, windowEnd_;
  uint64_t windowStart_ = 0;  // bytes received when the window began
};

// Whether following location from a request to url would go from https to
// plain http (refused: an attacker on the way could read or change it).
bool downgrades(std::string_view url, std::string_view location);

// The absolute address that ref, found in an answer to base, names
// (relative references resolved as RFC 3986 section 5.2 says), without a
// fragment. "" when base is not an absolute http or https address, or
// either holds a space or a control character.
std::string resolveUrl(std::string_view base, std::string_view ref);

// "GET <url>", url without its user and password: how a message of either
// client names the request.
std::string requestText(std::string_view url);

// Redirects followed for one request; the next one is refused.
inline constexpr int kMaxRedirects = 10;

// Where a redirect answer to url leads: its Location headers' values, in
// the order sent, must be exactly one (with two, one client would follow
// the first and a check might read the other), resolved against url to an
// http or https address, and https never leads to http. The refusal names
// url ("GET <url>: ...").
Error redirectTarget(const std::string& url, const std::vector<std::string>& locations, std::string& next);

// The proxy a request on Linux goes through, by libcurl's rules for the
// usual variables: the scheme's own (http_proxy, in lower case only, since
// HTTP_PROXY can come from a web request's headers; https_proxy or
// HTTPS_PROXY), else all_proxy or ALL_PROXY; none when no_proxy (or
// NO_PROXY) names the host: "*", the host, a domain it is in ("example.com"
// and ".example.com" both cover "a.example.com"), an address, or an IPv4
// block ("10.0.0.0/8"). Lists are separated by commas or spaces.
struct ProxyChoice {
  std::string proxy;     // for the client, as set, user and password included; "": none
  std::string variable;  // where it came from ("https_proxy"), or the no_proxy variable that excluded one
  std::string shown;     // the proxy without user and password, for the log and messages
  std::string host;      // the proxy's host
};
ProxyChoice proxyFor(std::string_view url, const std::function<std::string(const char*)>& env);
// A proxy or other address without "user:password@": the one form in
// which a message names an address.
std::string withoutCredentials(std::string_view address);
// e with its text naming url as withoutCredentials shows it: its user and
// password taken out wherever they appear. httpGet passes every error of
// either client through it.
Error withoutCredentials(const Error& e, std::string_view url);
// Whether a host (as hostOf gives it) is this computer: "localhost",
// 127.0.0.0/8 or ::1.
bool isLoopback(std::string_view host);
// The host of an address (a proxy's may lack its scheme): no user, port or
// IPv6 brackets.
std::string hostOf(std::string_view address);
// Whether a no_proxy list covers host.
bool noProxyCovers(std::string_view list, std::string_view host);
// "GET <url>: the proxy <host> asks for a sign-in (407 Proxy
// Authentication Required)": the result of a request a proxy refused.
HttpResult proxySignInResult(const std::string& url, const std::string& proxyHost);

// Each system's client (http_posix.cpp: libcurl, http_windows.cpp:
// WinHTTP), as httpGet (http.h) describes it; httpGet calls it and takes
// the address's user and password out of its errors.
HttpResult clientGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody);

// Content-Length's value; -1 when it is not a plain number.
int64_t parseLength(std::string_view v);
// A 206 answer's Content-Range, "bytes 100-199/200": strictly that shape
// (the unit in any case, one space, digits only, first <= last < total;
// "*" for an unknown total gives total -1). Anything else, the
// unsatisfied form "bytes */200" included, is false and leaves r alone.
bool parseContentRange(std::string_view v, ContentRange& r);

}  // namespace recomp::downloads
