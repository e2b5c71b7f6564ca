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
  hover = false;
  cursor_ = logicalCursor(in, k);
}

namespace {

// Runs a hit's action on a copy: the action may draw a new frame's areas.
bool run(const Hit& h) {
  std::function<void()> fn = h.fn;
  fn();
  return true;
}

}  // namespace

bool Kit::press(Input& in) {
  hits = nextHits;
  escape = nextEscape;
  if (in.leftTicks == 1) {
    const auto [px, py] = logicalCursor(in, k);
    for (const Hit& h : hits) {
      if (h.r.contains(px, py)) return run(h);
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

void Kit::text(Image& dst, std::string_view s, double x, double y, double size, FontKind kind, Color c) {
  face(size, kind).draw(dst, s, x * k, y * k, c);
}

double Kit::width(std::string_view s, double size, FontKind kind) { return face(size, kind).advance(s) / k; }

std::vector<std::string> Kit::wrap(std::string_view s, double size, FontKind kind, double w) {
  std::vector<std::string> out;
  for (const std::string& para : splitString(s, "\n")) {
    std::string line, word;
    auto place = [&] {
      if (word.empty()) return;
      if (!line.empty() && width(line + " " + word, size, kind) > w) {
        out.push_back(std::move(line));
        line = std::move(word);
      } else {
        if (!line.empty()) line += ' ';
        line += word;
      }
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
  const std::u32string runes = toRunes(s);
  size_t n = runes.size() / 2;
  std::string cur(s);
  while (n > 4 && width(cur, size, kind) > w) {
    const size_t keep = n / 2;
    cur = fromRunes(std::u32string_view(runes).substr(0, keep)) + " \u2026 " +
          fromRunes(std::u32string_view(runes).substr(runes.size() - keep));
    n--;
  }
  return cur;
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

void Kit::button(Image& dst, const layout::Box& b, const std::string& label, bool primary, bool on,
                 std::function<void()> fn) {
  const auto [x, y, w, h] = b;
  const Color baseFill = primary ? accent : kEdge;
  const Color baseInk = primary ? kWhite : kInk;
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
  if (on && ring && focus == area) {
    const double g = kRingGap;
    dst.fillRoundRing(float((x - g) * k), float((y - g) * k), float((w + 2 * g) * k), float((h + 2 * g) * k),
                      float((kButtonRadius + g) * k), float(kRingWidth * k), accent);
  }
  const double size = h >= 50 ? 18 : 15;
  const FontKind kind = primary ? FontKind::kBold : FontKind::kRegular;
  const double lw = width(label, size, kind);
  text(dst, label, x + (w - lw) / 2, y + (h - 1.25 * size) / 2, size, kind, labelInk);
  lastButton_.reset();
  if (on) {
    lastButton_ = nextHits.size();
    nextHits.push_back({area, std::move(fn)});
  }
}

void Kit::card(Image& dst, double y, double h, const std::string& label) {
  round(dst, 36, y, 828, h, 10, kPanel);
  text(dst, label, 56, y + 16, 12, FontKind::kBold, kDim);
}

}  // namespace recomp::ui
