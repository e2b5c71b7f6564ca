// SPDX-License-Identifier: MIT
// The kit's frame, its clicks and keys, and the primitives it draws. Text
// laid into a room is in kit_text.cpp, the output box in kit_output.cpp.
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

Element Kit::element(Role role, std::string name, const layout::Box& bounds) {
  Element e;
  e.role = role;
  e.name = std::move(name);
  e.bounds = bounds;
  return e;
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

double Kit::width(std::string_view s, double size, FontKind kind) { return face(size, kind).advance(s) / k; }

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

}  // namespace recomp::ui
