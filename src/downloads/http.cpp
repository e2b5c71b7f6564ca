// SPDX-License-Identifier: MIT
#include "downloads/http.h"

#include <algorithm>
#include <cctype>

#include "base/sys.h"
#include "base/text.h"
#include "downloads/http_parts.h"

namespace recomp::downloads {

using namespace base;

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
    : url_(url),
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

bool downgrades(std::string_view url, std::string_view location) {
  return startsWith(toLower(trimSpace(url)), "https:") && startsWith(toLower(trimSpace(location)), "http:");
}

namespace {

// Bytes that no address of ours holds: spaces and controls (a header's
// line ends among them).
bool plainAddress(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// Outside text inside a message of ours: controls shown as "?", and not
// longer than a line.
std::string shown(std::string_view s) {
  std::string out(s.substr(0, 200));
  for (char& c : out)
    if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
  return s.size() > 200 ? out + "..." : out;
}

// The parts of an address: scheme ":" ["//" authority] path ["?" query].
struct UrlParts {
  std::string scheme;  // lower case; "" for a relative reference
  bool hasAuthority = false;
  std::string authority, path;
  bool hasQuery = false;
  std::string query;
};

UrlParts splitUrl(std::string_view s) {
  UrlParts u;
  s = s.substr(0, s.find('#'));
  // A scheme is a letter, then letters, digits, "+", "-" or ".", before the
  // first ":" that comes ahead of any "/", "?".
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0 && colon < s.find_first_of("/?")) {
    bool scheme = std::isalpha((unsigned char)s[0]);
    for (size_t i = 1; i < colon && scheme; i++) {
      char c = s[i];
      scheme = std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.';
    }
    if (scheme) {
      u.scheme = toLower(s.substr(0, colon));
      s = s.substr(colon + 1);
    }
  }
  if (startsWith(s, "//")) {
    s = s.substr(2);
    size_t end = std::min(s.find_first_of("/?"), s.size());
    u.hasAuthority = true;
    u.authority = std::string(s.substr(0, end));
    s = s.substr(end);
  }
  size_t q = s.find('?');
  u.path = std::string(s.substr(0, q));
  if (q != std::string_view::npos) {
    u.hasQuery = true;
    u.query = std::string(s.substr(q + 1));
  }
  return u;
}

// RFC 3986, 5.2.4: "." and ".." segments taken out of a path.
std::string removeDots(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (startsWith(in, "../")) {
      in.erase(0, 3);
    } else if (startsWith(in, "./")) {
      in.erase(0, 2);
    } else if (startsWith(in, "/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (startsWith(in, "/../") || in == "/..") {
      in = in.size() == 3 ? "/" : in.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t next = in.find('/', 1);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

bool webScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::string resolveUrl(std::string_view base, std::string_view ref) {
  if (!plainAddress(base) || !plainAddress(ref)) return "";
  UrlParts b = splitUrl(base);
  if (!webScheme(b.scheme) || !b.hasAuthority || b.authority.empty()) return "";
  UrlParts r = splitUrl(ref), t;
  if (!r.scheme.empty()) {
    t = r;
    t.path = removeDots(r.path);
  } else {
    t.scheme = b.scheme;
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = removeDots(r.path);
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    } else {
      t.hasAuthority = true;
      t.authority = b.authority;
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        if (startsWith(r.path, "/")) {
          t.path = removeDots(r.path);
        } else {
          size_t slash = b.path.rfind('/');
          std::string merged = slash == std::string::npos ? "/" + r.path : b.path.substr(0, slash + 1) + r.path;
          t.path = removeDots(merged);
        }
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
    }
  }
  if (webScheme(t.scheme) && (!t.hasAuthority || t.authority.empty())) return "";
  std::string out = t.scheme + ":";
  if (t.hasAuthority) out += "//" + t.authority;
  out += t.path;
  if (t.hasQuery) out += "?" + t.query;
  return out;
}

Error redirectTarget(const std::string& url, const std::vector<std::string>& locations, std::string& next) {
  if (locations.size() != 1)
    return Error::of("GET " + url + ": a redirect with " + std::to_string(locations.size()) +
                     " Location headers is refused");
  const std::string location = trimSpace(locations[0]);
  const std::string to = resolveUrl(url, location);
  if (!webScheme(splitUrl(to).scheme))
    return Error::of("GET " + url + ": a redirect to " + shown(location) +
                     " is refused (only http and https addresses are followed)");
  if (downgrades(url, to))
    return Error::of("GET " + url + ": a redirect from https to http (" + shown(location) + ") is refused");
  next = to;
  return {};
}

std::string withoutCredentials(std::string_view address) {
  size_t start = address.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = std::min(address.find_first_of("/?#", start), address.size());
  size_t at = address.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start)) + std::string(address.substr(start + at + 1));
}

std::string hostOf(std::string_view address) {
  const std::string s = withoutCredentials(trimSpace(address));
  size_t start = s.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string authority = s.substr(start, s.find_first_of("/?#", start) - start);
  if (startsWith(authority, "[")) return toLower(authority.substr(1, authority.find(']') - 1));
  return toLower(authority.substr(0, authority.rfind(':')));
}

namespace {

// "10.1.2.3": its 32 bits.
bool ipv4(std::string_view s, uint32_t& v) {
  std::vector<std::string> parts = splitString(s, ".");
  if (parts.size() != 4) return false;
  v = 0;
  for (const std::string& p : parts) {
    if (p.empty() || p.size() > 3) return false;
    int n = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    if (n > 255) return false;
    v = v << 8 | uint32_t(n);
  }
  return true;
}

}  // namespace

bool noProxyCovers(std::string_view list, std::string_view host) {
  if (trimSpace(list) == "*") return true;
  std::string h = toLower(host);
  while (!h.empty() && h.back() == '.') h.pop_back();
  if (h.empty()) return false;
  uint32_t address = 0;
  const bool isIpv4 = ipv4(h, address);
  std::string item;
  for (size_t i = 0; i <= list.size(); i++) {
    const char c = i < list.size() ? list[i] : ',';
    if (c != ',' && c != ' ' && c != '\t') {
      item += char(std::tolower((unsigned char)c));
      continue;
    }
    std::string t;
    t.swap(item);
    if (t.empty()) continue;
    if (isIpv4) {
      size_t slash = t.find('/');
      uint32_t net = 0;
      if (slash == std::string::npos) {
        if (t == h) return true;
      } else if (ipv4(t.substr(0, slash), net)) {
        int64_t bits = parseLength(t.substr(slash + 1));
        if (bits < 0 || bits > 32) continue;
        uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
        if ((net & mask) == (address & mask)) return true;
      }
      continue;
    }
    if (startsWith(t, "[") && endsWith(t, "]")) t = t.substr(1, t.size() - 2);
    if (startsWith(t, ".")) t.erase(0, 1);
    while (!t.empty() && t.back() == '.') t.pop_back();
    if (t.empty()) continue;
    if (h == t || (h.size() > t.size() && endsWith(h, t) && h[h.size() - t.size() - 1] == '.')) return true;
  }
  return false;
}

ProxyChoice proxyFor(std::string_view url, const std::function<std::string(const char*)>& env) {
  const std::string scheme = toLower(url.substr(0, url.find(':')));
  std::string value, variable;
  auto take = [&](const char* name) {
    if (!value.empty()) return;
    std::string v = env(name);
    if (trimSpace(v).empty()) return;
    value = v;
    variable = name;
  };
  if (scheme == "http") take("http_proxy");
  if (scheme == "https") {
    take("https_proxy");
    take("HTTPS_PROXY");
  }
  take("all_proxy");
  take("ALL_PROXY");
  if (value.empty()) return {};
  const char* noProxyVariable = "no_proxy";
  std::string noProxy = env(noProxyVariable);
  if (noProxy.empty()) noProxy = env(noProxyVariable = "NO_PROXY");
  if (noProxyCovers(noProxy, hostOf(url))) return {"", noProxyVariable, "", ""};
  return {value, variable, withoutCredentials(trimSpace(value)), hostOf(value)};
}

HttpResult proxySignInResult(const std::string& url, const std::string& proxyHost) {
  HttpResult r{Error::of("GET " + url + ": the proxy " + (proxyHost.empty() ? "" : proxyHost + " ") +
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
