// SPDX-License-Identifier: MIT
#include "base/paths.h"

#include "base/text.h"

namespace recomp::base::paths {

bool isSep(char c, bool win) { return c == '/' || (win && c == '\\'); }

static size_t volumeLen(std::string_view p, bool win) {
  if (!win) return 0;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] | 32) >= 'a' && (p[0] | 32) <= 'z')) return 2;
  // \\server\share
  if (p.size() >= 5 && isSep(p[0], true) && isSep(p[1], true) && !isSep(p[2], true) && p[2] != '.') {
    size_t n = 3;
    while (n < p.size() && !isSep(p[n], true)) n++;
    if (n + 1 < p.size() && !isSep(p[n + 1], true)) {
      n++;
      while (n < p.size() && !isSep(p[n], true)) n++;
      return n;
    }
  }
  return 0;
}

static std::string fromSlash(std::string s, bool win) {
  if (win)
    for (char& c : s)
      if (c == '/') c = '\\';
  return s;
}

std::string clean(std::string_view original, bool win) {
  const char sep = win ? '\\' : '/';
  size_t vol = volumeLen(original, win);
  std::string_view p = original.substr(vol);
  std::string out(original.substr(0, vol));
  if (p.empty()) {
    if (vol > 1 && isSep(original[0], win) && isSep(original[1], win)) return fromSlash(std::string(original), win);
    out += '.';
    return fromSlash(std::move(out), win);
  }
  const bool rooted = isSep(p[0], win);
  const size_t n = p.size();
  std::string b;  // the path part being rebuilt
  size_t r = 0, dotdot = 0;
  if (rooted) {
    b += sep;
    r = dotdot = 1;
  }
  while (r < n) {
    if (isSep(p[r], win)) {
      r++;
    } else if (p[r] == '.' && (r + 1 == n || isSep(p[r + 1], win))) {
      r++;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || isSep(p[r + 2], win))) {
      r += 2;
      if (b.size() > dotdot) {
        b.pop_back();
        while (b.size() > dotdot && !isSep(b.back(), win)) b.pop_back();
        // drop the separator that ended the removed element's predecessor
        if (b.size() > dotdot && isSep(b.back(), win)) b.pop_back();
      } else if (!rooted) {
        if (!b.empty()) b += sep;
        b += "..";
        dotdot = b.size();
      }
    } else {
      if ((rooted && b.size() != 1) || (!rooted && !b.empty())) b += sep;
      for (; r < n && !isSep(p[r], win); r++) b += p[r];
    }
  }
  if (b.empty()) b.push_back('.');
  out += b;
  return fromSlash(std::move(out), win);
}

std::string join(std::initializer_list<std::string_view> parts, bool win) {
  std::string s;
  bool any = false;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (any) s += win ? '\\' : '/';
    s.append(part);
    any = true;
  }
  if (!any) return "";
  return clean(s, win);
}

static size_t lastSep(std::string_view p, bool win) {
  for (size_t i = p.size(); i > 0; i--)
    if (isSep(p[i - 1], win)) return i - 1;
  return std::string_view::npos;
}

std::string dir(std::string_view p, bool win) {
  size_t vol = volumeLen(p, win);
  size_t i = lastSep(p, win);
  size_t cut = (i == std::string_view::npos || i < vol) ? vol : i + 1;
  std::string d = clean(p.substr(vol, cut - vol), win);
  std::string out(p.substr(0, vol));
  if (d == "." && vol > 2) return out;  // UNC root
  out += d;
  return out;
}

std::string base(std::string_view p, bool win) {
  if (p.empty()) return ".";
  while (p.size() > 0 && isSep(p.back(), win)) p.remove_suffix(1);
  p = p.substr(volumeLen(p, win));
  size_t i = lastSep(p, win);
  if (i != std::string_view::npos) p = p.substr(i + 1);
  if (p.empty()) return std::string(1, win ? '\\' : '/');
  return std::string(p);
}

std::string ext(std::string_view p) {
  for (size_t i = p.size(); i > 0; i--) {
    char c = p[i - 1];
    if (c == '/' || c == '\\') return "";
    if (c == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

bool isAbs(std::string_view p, bool win) {
  if (!win) return !p.empty() && p[0] == '/';
  size_t vol = volumeLen(p, true);
  if (vol > 2) return true;  // UNC
  return vol == 2 && p.size() > 2 && isSep(p[2], true);
}

bool hasMeta(std::string_view p, bool win) {
  return p.find_first_of(win ? "*?[" : "*?[\\") != std::string_view::npos;
}

namespace {

struct Chunk {
  bool star;
  std::string_view chunk, rest;
};

Chunk scanChunk(std::string_view pattern, bool win) {
  bool star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool inrange = false;
  size_t i = 0;
  for (; i < pattern.size(); i++) {
    char c = pattern[i];
    if (c == '\\' && !win) {
      if (i + 1 < pattern.size()) i++;
    } else if (c == '[') {
      inrange = true;
    } else if (c == ']') {
      inrange = false;
    } else if (c == '*' && !inrange) {
      break;
    }
  }
  return {star, pattern.substr(0, i), pattern.substr(i)};
}

// One class member, possibly escaped. False for a malformed pattern.
bool getEsc(std::string_view& chunk, char32_t& r, bool win) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\' && !win) {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  Rune d = decodeRune(chunk, 0);
  if (d.cp == 0xFFFD && d.len == 1) return false;
  r = d.cp;
  chunk.remove_prefix(d.len);
  return !chunk.empty();
}

// A character class "[...]" at the start of chunk against the rune r (none
// when failed): consumes the class and sets failed when r is not in it.
// False for a malformed class.
bool matchClass(std::string_view& chunk, char32_t r, bool& failed, bool win) {
  chunk.remove_prefix(1);
  bool negated = false;
  if (!chunk.empty() && chunk[0] == '^') {
    negated = true;
    chunk.remove_prefix(1);
  }
  bool matched = false;
  for (int nrange = 0;; nrange++) {
    if (!chunk.empty() && chunk[0] == ']' && nrange > 0) {
      chunk.remove_prefix(1);
      break;
    }
    char32_t lo, hi;
    if (!getEsc(chunk, lo, win)) return false;
    hi = lo;
    if (chunk[0] == '-') {
      chunk.remove_prefix(1);
      if (!getEsc(chunk, hi, win)) return false;
    }
    if (lo <= r && r <= hi) matched = true;
  }
  if (matched == negated) failed = true;
  return true;
}

// Matches chunk at the start of s. Returns false with bad set for a malformed
// chunk. A failed match still walks the whole chunk, so a malformed one is
// always found.
bool matchChunk(std::string_view chunk, std::string_view s, std::string_view& rest, bool& bad, bool win) {
  const char sep = win ? '\\' : '/';
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    char c = chunk[0];
    if (c == '[') {
      char32_t r = 0;
      if (!failed) {
        Rune d = decodeRune(s, 0);
        r = d.cp;
        s.remove_prefix(d.len);
      }
      if (!matchClass(chunk, r, failed, win)) return bad = true, false;
    } else if (c == '?') {
      if (!failed) {
        if (s[0] == sep) failed = true;
        s.remove_prefix(decodeRune(s, 0).len);
      }
      chunk.remove_prefix(1);
    } else {
      if (c == '\\' && !win) {
        chunk.remove_prefix(1);
        if (chunk.empty()) return bad = true, false;
      }
      if (!failed) {
        if (chunk[0] != s[0]) failed = true;
        s.remove_prefix(1);
      }
      chunk.remove_prefix(1);
    }
  }
  if (failed) return false;
  rest = s;
  return true;
}

}  // namespace

bool match(std::string_view pattern, std::string_view name, bool* badOut, bool win) {
  const char sep = win ? '\\' : '/';
  bool bad = false;
  auto result = [&](bool m) {
    if (badOut) *badOut = bad;
    return m && !bad;
  };
  while (!pattern.empty()) {
    Chunk ck = scanChunk(pattern, win);
    pattern = ck.rest;
    if (ck.star && ck.chunk.empty()) return result(name.find(sep) == std::string_view::npos);
    std::string_view t;
    bool ok = matchChunk(ck.chunk, name, t, bad, win);
    if (ok && (t.empty() || !pattern.empty())) {
      name = t;
      continue;
    }
    if (bad) return result(false);
    bool advanced = false;
    if (ck.star) {
      for (size_t i = 0; i < name.size() && name[i] != sep; i++) {
        ok = matchChunk(ck.chunk, name.substr(i + 1), t, bad, win);
        if (ok) {
          if (pattern.empty() && !t.empty()) continue;
          name = t;
          advanced = true;
          break;
        }
        if (bad) return result(false);
      }
    }
    if (advanced) continue;
    // Report a malformed remainder even though the match already failed.
    while (!pattern.empty()) {
      Chunk rest = scanChunk(pattern, win);
      pattern = rest.rest;
      std::string_view ignored;
      matchChunk(rest.chunk, "", ignored, bad, win);
      if (bad) break;
    }
    return result(false);
  }
  return result(name.empty());
}

}  // namespace recomp::base::paths
