// SPDX-License-Identifier: MIT
// The kit's text laid into a room: shortened to a width (fitText, fit,
// fitEnd), wrapped into lines (paragraph, block, wrap), or drawn a size
// smaller (fitSize).
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "ui/kit.h"

namespace recomp::ui {

using namespace base;

void Kit::fitText(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c, double w) {
  const std::string shown = fit(s, size, kind, w);
  draw(dst, shown, x, y, size, kind, c);
  if (s.empty()) return;
  Element e = element(Role::kStaticText, std::string(s), textBox(shown, x, y, size, kind));
  e.room = layout::Box{x, y, w, e.bounds.h};
  describe(std::move(e));
}

std::vector<std::string> Kit::paragraph(Image& dst, std::string_view s, double x, double y, double size,
                                        FontKind kind, Color c, double w, double lineStep, Role role) {
  const std::vector<std::string> lines = wrap(s, size, kind, w);
  double widest = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    draw(dst, lines[i], x, y + lineStep * double(i), size, kind, c);
    widest = std::max(widest, width(lines[i], size, kind));
  }
  if (!trimSpace(s).empty()) {
    const double h = lineStep * double(lines.size() - 1) + face(size, kind).lineHeight() / k;
    Element e = element(role, std::string(s), {x, y, widest, h});
    e.room = layout::Box{x, y, w, h};
    describe(std::move(e));
  }
  return lines;
}

std::vector<std::string> Kit::block(Image& dst, std::string_view s, const layout::Box& room, double size,
                                    FontKind kind, Color c, double lineStep, double minSize) {
  std::vector<std::string> lines;
  double at = size;
  for (;; at -= 1) {
    if (at < minSize) at = minSize;
    lines = wrap(s, at, kind, room.w);
    const double step = lineStep * at / size;
    double widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, width(l, at, kind));
    const double h = step * double(lines.size() - 1) + face(at, kind).lineHeight() / k;
    if ((widest <= room.w && h <= room.h) || at <= minSize) {
      for (size_t i = 0; i < lines.size(); i++) draw(dst, lines[i], room.x, room.y + step * double(i), at, kind, c);
      if (!trimSpace(s).empty()) {
        Element e = element(Role::kStaticText, std::string(s), {room.x, room.y, widest, h});
        e.room = room;
        describe(std::move(e));
      }
      return lines;
    }
  }
}

double Kit::fitSize(std::string_view s, double size, double minSize, FontKind kind, double w) {
  while (size > minSize && width(s, size, kind) > w) size = std::max(minSize, size - 1);
  return size;
}

namespace {

// Characters of scripts written without spaces between words, after each of
// which a line may break: Han, kana, CJK punctuation and full-width forms.
// (Korean keeps its spaces and breaks at them.)
bool breaksAfter(char32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF01 && cp <= 0xFF60) ||
         (cp >= 0x20000 && cp <= 0x3FFFF);
}

// Marks a line never starts with (closing ones, small kana, the long-vowel
// mark) or never ends with (opening ones).
bool closing(char32_t cp) {
  static constexpr std::u32string_view marks = U"\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF01\uFF09\u300D\u300F"
                                               U"\u3011\u3015\u3009\u300B\u201D\u2019\u30FC\u3041\u3043\u3045\u3047"
                                               U"\u3049\u3063\u3083\u3085\u3087\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3"
                                               U"\u30E3\u30E5\u30E7\u2026.,:;!?)]}";
  return marks.find(cp) != std::u32string_view::npos;
}
bool opening(char32_t cp) {
  static constexpr std::u32string_view marks = U"\uFF08\u300C\u300E\u3010\u3014\u3008\u300A\u201C\u2018([{";
  return marks.find(cp) != std::u32string_view::npos;
}

// A word cut where a line may break inside it: after a character of the
// scripts above, unless the next is a closing mark or it is an opening one;
// before one, unless the last is an opening mark or it is a closing one.
std::vector<std::string> pieces(const std::string& word) {
  std::vector<std::string> out(1);
  char32_t last = 0;
  for (size_t i = 0; i < word.size();) {
    const Rune r = decodeRune(word, i);
    if (last && !out.back().empty() && (breaksAfter(last) || breaksAfter(r.cp)) && !closing(r.cp) && !opening(last))
      out.emplace_back();
    out.back().append(word, i, r.len);
    last = r.cp;
    i += r.len;
  }
  return out;
}

}  // namespace

std::vector<std::string> Kit::wrap(std::string_view s, double size, FontKind kind, double w) {
  return wrapped_.get(s, size, kind, w, k, [&] { return wrapAnew(s, size, kind, w); });
}

std::vector<std::string> Kit::wrapAnew(std::string_view s, double size, FontKind kind, double w) {
  std::vector<std::string> out;
  for (const std::string& para : splitString(s, "\n")) {
    std::string line, word;
    auto add = [&](const std::string& piece, bool spaced) {
      const std::string joined = line.empty() ? piece : line + (spaced ? " " : "") + piece;
      if (!line.empty() && width(joined, size, kind) > w) {
        out.push_back(std::move(line));
        line = piece;
      } else {
        line = joined;
      }
    };
    auto place = [&] {
      if (word.empty()) return;
      const std::vector<std::string> parts = pieces(word);
      for (size_t i = 0; i < parts.size(); i++) add(parts[i], i == 0);
      word.clear();
    };
    for (size_t i = 0; i < para.size();) {
      Rune r = decodeRune(para, i);
      if (isSpaceRune(r.cp)) {
        place();
      } else {
        word.append(para, i, r.len);
      }
      i += r.len;
    }
    place();
    out.push_back(std::move(line));
  }
  return out;
}

std::string Kit::fit(std::string_view s, double size, FontKind kind, double w) {
  return fitted_.get(s, size, kind, w, k, [&] { return fitAnew(s, size, kind, w); });
}

// The widest cut that fits: keep code points from each end around " … ",
// keep from 2 to a quarter of s, the largest whose width fits (2 when
// none does). The widths of every cut come from the glyphs' steps summed
// once (a prefix sum over s, with the steps into and out of the middle),
// so a binary search finds keep with one measure of s and of the result:
// O(n), however long s is. The result is measured as drawn and, should the
// sums' rounding have let one too wide through, cut one more.
std::string Kit::fitAnew(std::string_view s, double size, FontKind kind, double w) {
  const std::u32string runes = toRunes(s);
  const size_t n = runes.size();
  if (n / 2 <= 4 || width(s, size, kind) <= w) return std::string(s);
  Face& f = face(size, kind);
  std::vector<int> g(n);
  for (size_t i = 0; i < n; i++) g[i] = f.glyph(runes[i]);
  std::vector<double> pairs(n, 0);  // pairs[j]: the steps of glyphs 0..j-1, each into the next
  for (size_t i = 0; i + 1 < n; i++) pairs[i + 1] = pairs[i] + f.step(g[i], g[i + 1]);
  const int space = f.glyph(' '), ellipsis = f.glyph(U'\u2026');
  const double last = f.step(g[n - 1], -1), inner = f.step(space, ellipsis) + f.step(ellipsis, space);
  auto cutWidth = [&](size_t keep) {
    const double left = pairs[keep - 1] + f.step(g[keep - 1], space);
    const double right = pairs[n - 1] - pairs[n - keep] + last;
    return (left + inner + f.step(space, g[n - keep]) + right) / k;
  };
  auto cut = [&](size_t keep) {
    return fromRunes(std::u32string_view(runes).substr(0, keep)) + " \u2026 " +
           fromRunes(std::u32string_view(runes).substr(n - keep));
  };
  size_t lo = 2, hi = n / 2 / 2;  // the answer is in [lo, hi]
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (cutWidth(mid) <= w) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  std::string out = cut(lo);
  while (lo > 2 && width(out, size, kind) > w) out = cut(--lo);
  return out;
}

std::string Kit::fitEnd(std::string_view s, double size, FontKind kind, double w) {
  if (width(s, size, kind) <= w) return std::string(s);
  static constexpr std::string_view kEllipsis = "\u2026";
  Face& f = face(size, kind);
  // As many characters as end within the room the ellipsis leaves, by their
  // advances; then, should kerning with the ellipsis push it out, fewer.
  const double room = w * k - f.advance(kEllipsis);
  size_t cut = 0;
  double pen = 0;
  for (size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    pen += f.step(f.glyph(r.cp), -1);
    if (pen > room) break;
    i += r.len;
    cut = i;
  }
  std::string out = std::string(s.substr(0, cut)).append(kEllipsis);
  while (cut > 0 && width(out, size, kind) > w) {
    do cut--;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80);
    out = std::string(s.substr(0, cut)).append(kEllipsis);
  }
  return out;
}

}  // namespace recomp::ui
