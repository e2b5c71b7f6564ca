// SPDX-License-Identifier: MIT
#include "downloads/http.h"

#include <algorithm>
#include <cctype>

#include "base/sys.h"
#include "base/text.h"
#include "downloads/http_parts.h"

namespace recomp::downloads {

using namespace base;

HttpResult httpGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody) {
  HttpResult r = clientGet(url, opt, onHead, onBody);
  r.error = withoutCredentials(r.error, url);
  return r;
}

NetLimits netLimits() {
  NetLimits l;
  for (const std::string& item : splitString(getEnv("TARNWICK_NET_LIMITS"), ",")) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    int64_t v = parseLength(item.substr(eq + 1));
    if (v < 0 || v > 3600000) continue;
    std::string key = trimSpace(item.substr(0, eq));
    if (key == "connect") l.connectMs = int(v);
    if (key == "stall") l.stallMs = int(v);
    if (key == "retry") l.retryMs = int(v);
  }
  return l;
}

TransferWatch::TransferWatch(const std::string& url, const HttpOptions& opt, SteadyClock::time_point start)
    : url_(withoutCredentials(url)),
      stop_(opt.stop),
      stallMs_(std::max(opt.stallMs, 0)),
      timeoutMs_(std::max(opt.timeoutMs, 0)),
      deadline_(start + std::chrono::milliseconds(timeoutMs_)),
      windowEnd_(start + std::chrono::milliseconds(stallMs_)) {}

std::optional<HttpResult> TransferWatch::verdict(SteadyClock::time_point now, uint64_t received, bool headSeen) {
  const HttpStage at = headSeen ? HttpStage::kBody : HttpStage::kRequest;
  if (stop_.stop_requested()) return HttpResult{Error::cancelled("GET " + url_ + ": cancelled"), at};
  const Verdict v = check(now, received);
  if (v == Verdict::kGoOn) return std::nullopt;
  const std::string prefix = headSeen ? "" : "GET " + url_ + ": ";
  return HttpResult{Error::of(prefix + (v == Verdict::kStalled ? stallText() : timeoutText())), at, true};
}

TransferWatch::Verdict TransferWatch::check(SteadyClock::time_point now, uint64_t received) {
  if (timeoutMs_ > 0 && now >= deadline_) return Verdict::kTimedOut;
  if (stallMs_ > 0 && now >= windowEnd_) {
    uint64_t need = std::max<uint64_t>(1, kMinBytesPerSecond * uint64_t(stallMs_) / 1000);
    if (received - windowStart_ < need) return Verdict::kStalled;
    windowStart_ = received;
    windowEnd_ = now + std::chrono::milliseconds(stallMs_);
  }
  return Verdict::kGoOn;
}

SteadyClock::time_point TransferWatch::next() const {
  SteadyClock::time_point t = SteadyClock::time_point::max();
  if (timeoutMs_ > 0) t = deadline_;
  if (stallMs_ > 0) t = std::min(t, windowEnd_);
  return t;
}

std::string TransferWatch::stallText() const {
  return strf("the transfer stalled: less than %llu KB/s over %g s", (unsigned long long)(kMinBytesPerSecond / 1024),
              stallMs_ / 1000.0);
}

std::string TransferWatch::timeoutText() const { return strf("timed out after %g s", timeoutMs_ / 1000.0); }

HttpResult proxySignInResult(const std::string& url, const std::string& proxyHost) {
  HttpResult r{Error::of(requestText(url) + ": the proxy " + (proxyHost.empty() ? "" : proxyHost + " ") +
                         "asks for a sign-in (" + statusText(407, "") + ")"),
               HttpStage::kRequest};
  r.proxySignIn = true;
  r.proxyHost = proxyHost;
  return r;
}

int64_t parseLength(std::string_view v) {
  std::string t = trimSpace(v);
  if (t.empty()) return -1;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// One or more digits and nothing else: no sign, no space.
static bool digitsOnly(std::string_view s, int64_t& n) {
  if (s.empty()) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

bool parseContentRange(std::string_view v, ContentRange& r) {
  const std::string t = trimSpace(v);
  if (t.size() < 6 || toLower(t.substr(0, 6)) != "bytes ") return false;
  const std::string_view rest = std::string_view(t).substr(6);
  const size_t dash = rest.find('-'), slash = rest.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
  int64_t first, last, total = -1;
  if (!digitsOnly(rest.substr(0, dash), first) || !digitsOnly(rest.substr(dash + 1, slash - dash - 1), last))
    return false;
  const std::string_view whole = rest.substr(slash + 1);
  if (whole != "*" && !digitsOnly(whole, total)) return false;
  if (last < first || (total >= 0 && last >= total)) return false;
  r = {first, last, total};
  return true;
}

static const char* standardReason(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
  }
  return "";
}

std::string statusText(int code, const std::string& reason) {
  std::string r = reason.empty() ? standardReason(code) : reason;
  std::string s = std::to_string(code);
  if (!r.empty()) s += " " + r;
  return s;
}

}  // namespace recomp::downloads
