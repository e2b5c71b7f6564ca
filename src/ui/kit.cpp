// SPDX-License-Identifier: MIT
#include "ui/kit.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace recomp::ui {

using namespace base;

std::pair<int64_t, int64_t> logicalCursor(const Input& in, double k) {
  const auto cx = int64_t(in.cursorX), cy = int64_t(in.cursorY);
  return {int64_t(double(cx) / k), int64_t(double(cy) / k)};
}

IRect buttonArea(double x, double y, double w, double h) {
  int64_t x0 = int64_t(x), y0 = int64_t(y), x1 = int64_t(x + w), y1 = int64_t(y + h);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void Kit::beginFrame(const Input& in) {
  nextHits = std::vector<Hit>();
  nextEscape.reset();
  lastButton_.reset();
  description = Description();
  card_.reset();
  hover = false;
  cursor_ = logicalCursor(in, k);
}

namespace {

Element element(Role role, std::string name, const layout::Box& bounds) {
  Element e;
  e.role = role;
  e.name = std::move(name);
  e.bounds = bounds;
  return e;
}

// Runs a hit's action on a copy: the action may draw a new frame's areas.
bool run(const Hit& h) {
  if (!h.fn) return false;  // a scrolling area
  std::function<void()> fn = h.fn;
  fn();
  return true;
}

bool scroll(const Hit& h, Scroll s) {
  std::function<void(Scroll)> fn = h.scroll;
  fn(s);
  return true;
}

// What a key asks of a scrolling area; none for the others.
std::optional<Scroll> scrollKey(Key key) {
  switch (key) {
    case Key::kPageUp: return Scroll{Scroll::By::kPages, -1};
    case Key::kPageDown: return Scroll{Scroll::By::kPages, 1};
    case Key::kHome: return Scroll{Scroll::By::kEnds, -1};
    case Key::kEnd: return Scroll{Scroll::By::kEnds, 1};
    default: return std::nullopt;
  }
}

}  // namespace

bool Kit::press(Input& in) {
  hits = nextHits;
  escape = nextEscape;
  const std::pair<int64_t, int64_t> at = logicalCursor(in, k);
  const int64_t px = at.first, py = at.second;
  if (in.leftTicks == 1) {
    for (const Hit& h : hits) {
      if (!h.r.contains(px, py)) continue;
      if (!h.scroll) return run(h);
      focus = h.r;
      return true;
    }
  }
  while (!in.presses.empty()) {
    const IRect area = in.presses.front();
    in.presses.erase(in.presses.begin());
    for (const Hit& h : hits) {
      if (h.r == area) return run(h);
    }
  }
  if (in.wheel != 0) {
    auto over = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.scroll && h.r.contains(px, py); });
    const auto lines = int64_t(in.wheel * kWheelLines);  // whole lines; a finer turn waits for more
    if (over == hits.end()) {
      in.wheel = 0;
    } else if (lines != 0) {
      in.wheel -= double(lines) / kWheelLines;
      return scroll(*over, {Scroll::By::kLines, -lines});
    }
  }
  while (!in.keys.empty()) {
    const Key next = in.keys.front();
    in.keys.erase(in.keys.begin());
    if (key(next)) return true;
  }
  return false;
}

bool Kit::key(Key key) {
  auto focused = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return focus && h.r == *focus; });
  switch (key) {
    case Key::kTab:
    case Key::kBackTab: {
      if (hits.empty()) return false;
      ring = true;
      const size_t n = hits.size();
      size_t i = key == Key::kTab ? 0 : n - 1;
      if (focused != hits.end()) {
        const size_t at = size_t(focused - hits.begin());
        i = key == Key::kTab ? (at + 1) % n : (at + n - 1) % n;
      }
      focus = hits[i].r;
      return false;
    }
    case Key::kEnter:
    case Key::kSpace:
      return ring && focused != hits.end() && run(*focused);
    case Key::kEscape:
      return escape && *escape < hits.size() && run(hits[*escape]);
    case Key::kPageUp:
    case Key::kPageDown:
    case Key::kHome:
    case Key::kEnd:
      return focused != hits.end() && focused->scroll && scroll(*focused, *scrollKey(key));
  }
  return false;
}

Face& Kit::face(double size, FontKind kind) {
  const std::pair<int64_t, FontKind> key{int64_t(4 * k * size), kind};
  auto it = faces.find(key);
  if (it == faces.end())
    it = faces.emplace(key, std::make_shared<Face>(fonts_[size_t(kind)], k * size, fallbacks.get(), kind)).first;
  return *it->second;
}

void Kit::draw(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c) {
  Face& f = face(size, kind);
  // Outside the rows being drawn again (a clip), text is not even laid out.
  if (f.reaches(dst, s, y * k)) f.draw(dst, s, x * k, y * k, c);
}

layout::Box Kit::textBox(std::string_view s, double x, double y, double size, FontKind kind) {
  return {x, y, width(s, size, kind), face(size, kind).lineHeight() / k};
}

void Kit::describe(Element e) {
  std::vector<Element>& all = description.elements;
  if (card_) {
    const layout::Box& c = all[*card_].bounds;
    const bool inside = c.x <= e.bounds.x && e.bounds.x < c.x + c.w && c.y <= e.bounds.y && e.bounds.y < c.y + c.h;
    if (inside && e.role != Role::kGrouping) {
      e.parent = card_;
    } else {
      card_.reset();
    }
  }
  if (e.role == Role::kGrouping) card_ = all.size();
  all.push_back(std::move(e));
}

void Kit::text(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c) {
  draw(dst, s, x, y, size, kind, c);
  if (!s.empty()) describe(element(Role::kStaticText, std::string(s), textBox(s, x, y, size, kind)));
}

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

double Kit::width(std::string_view s, double size, FontKind kind) { return face(size, kind).advance(s) / k; }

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

// The widest cut that fits: keep code points from each end around " … ",
// keep from 2 to a quarter of s, the largest whose width fits (2 when
// none does). The widths of every cut come from the glyphs' steps summed
// once (a prefix sum over s, with the steps into and out of the middle),
// so a binary search finds keep with one measure of s and of the result:
// O(n), however long s is. The result is measured as drawn and, should the
// sums' rounding have let one too wide through, cut one more.
std::string Kit::fit(std::string_view s, double size, FontKind kind, double w) {
  auto key = std::make_tuple(std::string(s), size, kind, w, k);
  if (auto it = fitted_.find(key); it != fitted_.end()) return it->second;
  if (fitted_.size() >= 256) fitted_.clear();  // a few screens' texts are kept
  const std::u32string runes = toRunes(s);
  const size_t n = runes.size();
  if (n / 2 <= 4 || width(s, size, kind) <= w) {
    fitted_.emplace(std::move(key), std::string(s));
    return std::string(s);
  }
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
  fitted_.emplace(std::move(key), out);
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

void Kit::rect(Image& dst, double x, double y, double w, double h, Color c) {
  dst.fillRect(float(x * k), float(y * k), float(w * k), float(h * k), c);
}

void Kit::round(Image& dst, double x, double y, double w, double h, double r, Color c) {
  // A negative size (a reason long enough to push a box past its bottom) draws nothing.
  if (!(w > 0) || !(h > 0)) return;
  r = std::min(r, h / 2);
  r = std::min(r, w / 2);
  rect(dst, x + r, y, w - 2 * r, h, c);
  rect(dst, x, y + r, w, h - 2 * r, c);
  const double cx[] = {x + r, x + w - r, x + r, x + w - r}, cy[] = {y + r, y + r, y + h - r, y + h - r};
  for (int i = 0; i < 4; i++) dst.fillCircle(float(cx[i] * k), float(cy[i] * k), float(r * k), c);
}

void Kit::dot(Image& dst, double x, double y, Color c) { dst.fillCircle(float(x * k), float(y * k), float(5 * k), c); }

void Kit::button(Image& dst, const layout::Box& b, std::string_view label, bool primary, bool on,
                 std::function<void()> fn) {
  drawButton(dst, b, label, primary ? accent : kEdge, primary ? kWhite : kInk,
             primary ? FontKind::kBold : FontKind::kRegular, on, std::move(fn));
}

void Kit::dangerButton(Image& dst, const layout::Box& b, std::string_view label, bool on, std::function<void()> fn) {
  drawButton(dst, b, label, kDanger, kWhite, FontKind::kBold, on, std::move(fn));
}

void Kit::drawButton(Image& dst, const layout::Box& b, std::string_view label, Color baseFill, Color baseInk,
                     FontKind kind, bool on, std::function<void()> fn) {
  const auto [x, y, w, h] = b;
  const IRect area = b.area();
  const bool over = area.contains(cursor_.first, cursor_.second);
  Color fill = baseFill, labelInk = baseInk;
  if (!on) {
    fill = kPanel, labelInk = kDim;
  } else if (over) {
    fill = lighten(baseFill, 24);
    hover = true;
  }
  round(dst, x, y, w, h, kButtonRadius, fill);
  if (on && ring && focus == area) drawRing(dst, b, kButtonRadius);
  const double size = fitSize(label, h >= 50 ? 18 : 15, kMinLabel, kind, w - 2 * kLabelPad);
  const double lw = width(label, size, kind);
  draw(dst, label, x + (w - lw) / 2, y + (h - 1.25 * size) / 2, size, kind, labelInk);
  lastButton_.reset();
  if (on) {
    lastButton_ = nextHits.size();
    nextHits.push_back({area, std::move(fn)});
  }
  Element e = element(Role::kButton, std::string(label), b);
  e.ink = layout::Box{x + (w - lw) / 2, y + (h - 1.25 * size) / 2, lw, face(size, kind).lineHeight() / k};
  e.room = b;
  e.enabled = e.focusable = on;
  e.focused = on && ring && focus == area;
  if (on) e.press = area;
  describe(std::move(e));
}

void Kit::drawRing(Image& dst, const layout::Box& b, double radius) {
  const double g = kRingGap;
  dst.fillRoundRing(float((b.x - g) * k), float((b.y - g) * k), float((b.w + 2 * g) * k), float((b.h + 2 * g) * k),
                    float((radius + g) * k), float(kRingWidth * k), accent);
}

void Kit::card(Image& dst, double y, double h, std::string_view heading) {
  round(dst, 36, y, 828, h, 10, kPanel);
  std::string caps;
  for (size_t i = 0; i < heading.size();) {
    const Rune r = decodeRune(heading, i);
    appendRune(caps, upperRune(r.cp));
    i += r.len;
  }
  draw(dst, caps, 56, y + 16, 12, FontKind::kBold, kDim);
  Element e = element(Role::kGrouping, std::string(heading), {36, y, 828, h});
  e.ink = textBox(caps, 56, y + 16, 12, FontKind::kBold);
  describe(std::move(e));
}

layout::Box Kit::barHighlight(const layout::Box& bar, double share, int64_t frame) {
  const double fill = share * bar.w;
  return {bar.x + double(frame % 90) / 90 * fill, bar.y, std::min(60.0, fill), bar.h};
}

void Kit::progressBar(Image& dst, const layout::Box& bar, double share, int64_t frame, const std::string& value) {
  const double fill = share * bar.w, r = bar.h / 2;
  round(dst, bar.x, bar.y, bar.w, bar.h, r, kPanel);
  round(dst, bar.x, bar.y, fill, bar.h, r, accent);
  const layout::Box hi = barHighlight(bar, share, frame);
  round(dst, hi.x, hi.y, hi.w, hi.h, r, lighten(accent, 50));
  Element e = element(Role::kProgressBar, "", bar);
  e.value = value;
  e.level = std::clamp(share, 0.0, 1.0);
  describe(std::move(e));
}

OutputShown Kit::outputBox(Image& dst, const layout::Box& box, const OutputView& out,
                           std::function<void(OutputTop)> moveTo) {
  round(dst, box.x, box.y, box.w, box.h, 8, kLogBox);
  const OutputShown shown = showOutput(out, outputRows(box.h));
  std::string text;
  for (size_t i = 0; i < shown.count; i++) {
    const std::string& line = out.lines[shown.from + i];
    const double y = box.y + 12 + 16.5 * double(i);
    draw(dst, fitEnd(line, 12, FontKind::kMono, box.w - 32), box.x + 16, y, 12, FontKind::kMono, kDim);
    if (i > 0) text += '\n';
    text += line;
  }
  lastButton_.reset();
  if (!(box.h > 0)) return shown;
  Element e = element(Role::kOutput, "", box);
  e.value = std::move(text);
  if (shown.scrolls()) {
    // The thumb stands for the lines shown among all that the box scrolls over.
    const double total = double(shown.end - shown.begin), rows = double(shown.rows);
    const double x = box.x + box.w - kBarInset - kBarWidth, y = box.y + kBarInset, h = box.h - 2 * kBarInset;
    const double thumb = std::min(h, std::max(kMinThumb, h * rows / total));
    const double at = double(std::clamp(shown.top - shown.begin, int64_t(0), shown.end - shown.begin)) / (total - rows);
    round(dst, x, y, kBarWidth, h, kBarWidth / 2, kPanel);
    round(dst, x, y + std::min(1.0, at) * (h - thumb), kBarWidth, thumb, kBarWidth / 2, lighten(kEdge, 24));
    const IRect area = box.area();
    e.focusable = true;
    e.focused = ring && focus == area;
    if (e.focused) drawRing(dst, box, 8);
    nextHits.push_back({area, nullptr, [moveTo = std::move(moveTo), shown](Scroll s) { moveTo(scrolled(shown, s)); }});
  }
  describe(std::move(e));
  return shown;
}

}  // namespace recomp::ui
