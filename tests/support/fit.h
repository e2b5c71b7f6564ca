// SPDX-License-Identifier: MIT
// Whether every text of a frame fits, read from the frame's description
// (ui/access.h): each text inside the room its layout gave it and inside the
// window's content column, a button's label inside its button with room to
// spare, what a card holds (its heading too) inside the card, and no two of
// the texts, headings, buttons, bars and output boxes overlapping. Each
// fault is one line that names the text and where it is.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/access.h"

namespace recomp::ui {

inline std::string boxText(const layout::Box& b) {
  char s[96];
  std::snprintf(s, sizeof s, "[%.1f,%.1f %.1fx%.1f]", b.x, b.y, b.w, b.h);
  return s;
}

inline std::vector<std::string> fitFaults(const Description& d) {
  constexpr double kSlack = 0.5;  // measured extents are fractional
  constexpr double kLabelRoom = 4;  // a label keeps this much of its button on each side
  std::vector<std::string> out;
  auto inside = [&](const layout::Box& in, const layout::Box& box, double margin) {
    return in.x >= box.x + margin - kSlack && in.y >= box.y - kSlack && in.x + in.w <= box.x + box.w - margin + kSlack &&
           in.y + in.h <= box.y + box.h + kSlack;
  };
  auto name = [](const Element& e) { return "\"" + e.name + (e.name.empty() ? "(" + e.value.substr(0, 40) + ")" : "") + "\""; };
  const layout::Box column{36, 0, 828, 580};
  struct Area {
    layout::Box box;
    std::string what;
  };
  std::vector<Area> areas;
  for (const Element& e : d.elements) {
    const bool text = e.role == Role::kStaticText || e.role == Role::kAlert;
    const layout::Box drawn = e.ink ? *e.ink : e.bounds;
    if (e.role == Role::kGrouping) {
      if (e.ink) {
        if (!inside(*e.ink, e.bounds, 0)) out.push_back("heading " + name(e) + " " + boxText(*e.ink) + " leaves its card " + boxText(e.bounds));
        areas.push_back({*e.ink, "heading " + name(e)});
      }
      continue;
    }
    if (!inside(e.bounds, column, 0))
      out.push_back(name(e) + " " + boxText(e.bounds) + " leaves the window's column " + boxText(column));
    if (text && e.room && !inside(e.bounds, *e.room, 0))
      out.push_back(name(e) + " " + boxText(e.bounds) + " leaves its room " + boxText(*e.room));
    if (e.role == Role::kButton && e.ink && !inside(*e.ink, e.bounds, kLabelRoom))
      out.push_back("the label of " + name(e) + " " + boxText(*e.ink) + " leaves its button " + boxText(e.bounds));
    if (e.parent && !inside(drawn, d.elements[*e.parent].bounds, 0))
      out.push_back(name(e) + " " + boxText(drawn) + " leaves its card " + boxText(d.elements[*e.parent].bounds));
    areas.push_back({e.bounds, name(e)});
  }
  for (size_t i = 0; i < areas.size(); i++) {
    for (size_t j = i + 1; j < areas.size(); j++) {
      const layout::Box &a = areas[i].box, &b = areas[j].box;
      const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
      const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
      if (w > 1 && h > 1)
        out.push_back(areas[i].what + " " + boxText(a) + " overlaps " + areas[j].what + " " + boxText(b));
    }
  }
  return out;
}

}  // namespace recomp::ui
