// SPDX-License-Identifier: MIT
#include "base/text.h"

#include <cstdarg>
#include <cstdio>

namespace recomp::base {

std::string strf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string s(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap2);
  va_end(ap2);
  return s;
}

Rune decodeRune(std::string_view s, size_t i) {
  const Rune bad{0xFFFD, 1};
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t need;
  char32_t cp;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (i + need >= s.size()) return bad;
  for (size_t k = 1; k <= need; k++) {
    unsigned char cc = b(k);
    if ((cc & 0xC0) != 0x80) return bad;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, need + 1};
}

void appendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::u32string toRunes(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune d = decodeRune(s, i);
    r += d.cp;
    i += d.len;
  }
  return r;
}

std::string fromRunes(std::u32string_view r) {
  std::string s;
  s.reserve(r.size());
  for (char32_t cp : r) appendRune(s, cp);
  return s;
}

bool isSpaceRune(char32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string trimSpace(std::string_view s) { return std::string(trimSpaceView(s)); }

std::string_view trimSpaceView(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    Rune d = decodeRune(s, a);
    if (!isSpaceRune(d.cp)) break;
    a += d.len;
  }
  size_t end = s.size();
  while (end > a) {
    // The character that ends at `end`: a lead byte at most three back whose
    // sequence reaches exactly there, else the last byte on its own.
    size_t start = end - 1;
    while (start > a && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) start--;
    Rune d = decodeRune(s, start);
    if (start + d.len != end) d = {0xFFFD, 1};
    if (!isSpaceRune(d.cp)) break;
    end -= d.len;
  }
  return s.substr(a, end - a);
}

std::vector<std::string> splitString(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    if (at == std::string_view::npos) break;
    parts.emplace_back(s.substr(from, at - from));
    from = at + sep.size();
  }
  parts.emplace_back(s.substr(from));
  return parts;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string r;
  size_t i = 0;
  for (;;) {
    size_t at = s.find(from, i);
    if (at == std::string_view::npos || from.empty()) break;
    r.append(s.substr(i, at - i)).append(to);
    i = at + from.size();
  }
  r.append(s.substr(i));
  return r;
}

char32_t lowerRune(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x130) return 'i';
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c == 0x179 || c == 0x17B || c == 0x17D) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c == 0x212A) return 'k';  // Kelvin sign
  if (c == 0x212B) return 0xE5;  // Angstrom sign
  return c;
}

char32_t upperRune(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c == 0x131) return 'I';
  if (c >= 0x101 && c <= 0x137 && c % 2 == 1) return c - 1;
  if (c >= 0x13A && c <= 0x148 && c % 2 == 0) return c - 1;
  if (c >= 0x14B && c <= 0x177 && c % 2 == 1) return c - 1;
  if (c == 0x17A || c == 0x17C || c == 0x17E) return c - 1;
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

std::string toLower(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune d = decodeRune(s, i);
    if (d.cp == 0xFFFD && d.len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      r += s[i];  // keep invalid bytes as they are
    } else {
      appendRune(r, lowerRune(d.cp));
    }
    i += d.len;
  }
  return r;
}

std::string upperFirst(std::string_view s) {
  if (s.empty()) return {};
  Rune d = decodeRune(s, 0);
  if (d.cp == 0xFFFD && d.len == 1) return std::string(s);
  std::string r;
  appendRune(r, upperRune(d.cp));
  r.append(s.substr(d.len));
  return r;
}

std::string durationText(double seconds) {
  long long t = seconds > 0 ? static_cast<long long>(seconds) : 0;
  long long h = t / 3600, m = t / 60 % 60, s = t % 60;
  if (h > 0) return strf("%lldh%lldm%llds", h, m, s);
  if (m > 0) return strf("%lldm%llds", m, s);
  return strf("%llds", s);
}

}  // namespace recomp::base
