// SPDX-License-Identifier: MIT
// Addresses, as both HTTP clients read and show them: the redirect rule,
// the proxy the usual variables name, and an address as a message names it.
#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "downloads/http_parts.h"

namespace recomp::downloads {

using namespace base;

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
    return Error::of(requestText(url) + ": a redirect with " + std::to_string(locations.size()) +
                     " Location headers is refused");
  const std::string location = trimSpace(locations[0]);
  const std::string to = resolveUrl(url, location);
  if (!webScheme(splitUrl(to).scheme))
    return Error::of(requestText(url) + ": a redirect to " + shown(withoutCredentials(location)) +
                     " is refused (only http and https addresses are followed)");
  if (downgrades(url, to))
    return Error::of(requestText(url) + ": a redirect from https to http (" + shown(withoutCredentials(location)) +
                     ") is refused");
  next = to;
  return {};
}

std::string requestText(std::string_view url) { return "GET " + withoutCredentials(url); }

std::string withoutCredentials(std::string_view address) {
  size_t start = address.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = std::min(address.find_first_of("/?#", start), address.size());
  size_t at = address.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start)) + std::string(address.substr(start + at + 1));
}

Error withoutCredentials(const Error& e, std::string_view url) {
  const std::string plain = withoutCredentials(url);
  if (!e || plain.size() == url.size()) return e;
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  const std::string_view userinfo = url.substr(start, url.size() - plain.size());  // "user:password@"
  std::string text = replaceAll(e.text(), url, plain);
  text = replaceAll(text, userinfo, "");
  return Error::of(text, e.kind());
}

bool isLoopback(std::string_view host) {
  const std::string h = toLower(host);
  if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  uint32_t v = 0;
  return ipv4(h, v) && v >> 24 == 127;
}

std::string hostOf(std::string_view address) {
  const std::string s = withoutCredentials(trimSpace(address));
  size_t start = s.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string authority = s.substr(start, s.find_first_of("/?#", start) - start);
  if (startsWith(authority, "[")) return toLower(authority.substr(1, authority.find(']') - 1));
  return toLower(authority.substr(0, authority.rfind(':')));
}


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

}  // namespace recomp::downloads
