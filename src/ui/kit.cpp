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
  while (!in.presses.empty()) {
    const IRect area = in.presses.front();
    in.presses.erase(in.presses.begin());
    for (const Hit& h : hits) {
      if (h.r == area) return run(h);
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
  if (!s.empty()) describe(element(Role::kStaticText, std::string(s), textBox(shown, x, y, size, kind)));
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
    describe(element(role, std::string(s), {x, y, widest, h}));
  }
  return lines;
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
  auto key = std::make_tuple(std::string(s), size, kind, w, k);
  if (auto it = fitted_.find(key); it != fitted_.end()) return it->second;
  if (fitted_.size() >= 256) fitted_.clear();  // a few screens' texts are kept
  const std::u32string runes = toRunes(s);
  size_t n = runes.size() / 2;
  std::string cur(s);
  while (n > 4 && width(cur, size, kind) > w) {
    const size_t keep = n / 2;
    cur = fromRunes(std::u32string_view(runes).substr(0, keep)) + " \u2026 " +
          fromRunes(std::u32string_view(runes).substr(runes.size() - keep));
    n--;
  }
  fitted_.emplace(std::move(key), cur);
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
  draw(dst, label, x + (w - lw) / 2, y + (h - 1.25 * size) / 2, size, kind, labelInk);
  lastButton_.reset();
  if (on) {
    lastButton_ = nextHits.size();
    nextHits.push_back({area, std::move(fn)});
  }
  Element e = element(Role::kButton, label, b);
  e.enabled = e.focusable = on;
  e.focused = on && ring && focus == area;
  if (on) e.press = area;
  describe(std::move(e));
}

void Kit::card(Image& dst, double y, double h, const std::string& heading) {
  round(dst, 36, y, 828, h, 10, kPanel);
  std::string caps;
  for (size_t i = 0; i < heading.size();) {
    const Rune r = decodeRune(heading, i);
    appendRune(caps, upperRune(r.cp));
    i += r.len;
  }
  draw(dst, caps, 56, y + 16, 12, FontKind::kBold, kDim);
  describe(element(Role::kGrouping, heading, {36, y, 828, h}));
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

void Kit::outputBox(Image& dst, const layout::Box& box, const std::vector<std::string>& lines) {
  round(dst, box.x, box.y, box.w, box.h, 8, kLogBox);
  std::string shown;
  for (size_t i = 0; i < lines.size(); i++) {
    const double y = box.y + 12 + 16.5 * double(i);
    if (!(y < box.y + box.h - 16)) break;
    draw(dst, fit(lines[i], 12, FontKind::kMono, box.w - 32), box.x + 16, y, 12, FontKind::kMono, kDim);
    if (i > 0) shown += '\n';
    shown += lines[i];
  }
  if (!(box.h > 0)) return;
  Element e = element(Role::kOutput, "", box);
  e.value = std::move(shown);
  describe(std::move(e));
}

}  // namespace recomp::ui
