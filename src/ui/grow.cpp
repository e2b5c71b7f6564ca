// SPDX-License-Identifier: MIT
#include "ui/grow.h"

#include <algorithm>
#include <cmath>

namespace recomp::ui {

// Turns the measured width of a label into button boxes, for one button or for a whole row. The
// measurement uses the sizes the kit starts from when it draws a button, 18 for boxes at least 50
// high and 15 otherwise, plus the padding on both sides, so a box this wide shows its label
// unshrunk. The row code compares these needs with the named widths and shares out what the window
// leaves. Nothing is drawn here.
double buttonNeed(Kit& kit, const layout::Box& b, std::string_view label, bool primary) {
  const double size = b.h >= 50 ? 18 : 15;
  const FontKind kind = primary ? FontKind::kBold : FontKind::kRegular;
  return std::ceil(kit.width(label, size, kind) + 2 * Kit::kLabelPad);
}

layout::Box widen(const layout::Box& b, double w, Anchor a) {
  if (w <= b.w) return b;
  return {a == Anchor::kLeft ? b.x : b.x + b.w - w, b.y, w, b.h};
}

// A most below the box's own width is raised to that width, so the limit can stop growth but not
// shrink the box.
layout::Box grow(Kit& kit, const layout::Box& b, std::string_view label, bool primary, Anchor a, double most) {
  return widen(b, std::min(buttonNeed(kit, b, label, primary), std::max(most, b.w)), a);
}

std::vector<layout::Box> row(Kit& kit, const std::vector<RowButton>& lefts, const RowButton& right) {
  std::vector<RowButton> all = lefts;
  const bool hasRight = !right.label.empty();
  if (hasRight) all.push_back(right);
  std::vector<double> need, named, label;
  double needed = 0, least = 0, spare = 0;
  for (const RowButton& b : all) {
    named.push_back(b.box.w);
    label.push_back(buttonNeed(kit, b.box, b.label, b.primary));
    need.push_back(std::max(b.box.w, label.back()));
    needed += need.back();
    least += named.back();
    spare += named.back() - std::min(named.back(), label.back());
  }
  const double start = lefts.empty() ? 36 : lefts.front().box.x;
  const double end = hasRight ? right.box.x + right.box.w : 864;
  // Room for the buttons alone, without the gaps; the size test keeps the unsigned subtraction
  // from wrapping on an empty row.
  const double room = end - start - kRowGap * double(all.size() > 0 ? all.size() - 1 : 0);
  // Too wide: first the buttons whose labels leave room in them narrow
  // toward what their labels need, each by its share of the excess.
  if (needed > room && spare > 0) {
    // With needed 900, room 860 and spare 80, take is 0.5, so each button gives up half its slack.
    // One without slack has a cut of 0.
    const double take = std::min(needed - room, spare) / spare;
    for (size_t i = 0; i < all.size(); i++) {
      const double cut = (named[i] - std::min(named[i], label[i])) * take;
      need[i] -= cut;
      named[i] -= cut;
      needed -= cut;
      least -= cut;
    }
  }
  if (needed > room && needed > least) {
    // Named widths 100 and 100 with needs 150 and 200 in a room of 280 give 80 / 150, so the
    // buttons become about 127 and 153. When even the named widths exceed the room, the share is 0
    // and they stay as named.
    const double share = std::max(0.0, room - least) / (needed - least);
    for (size_t i = 0; i < all.size(); i++) need[i] = named[i] + (need[i] - named[i]) * std::min(1.0, share);
  }
  std::vector<layout::Box> out;
  double x = start;
  for (size_t i = 0; i < lefts.size(); i++) {
    out.push_back({x, lefts[i].box.y, need[i], lefts[i].box.h});
    x += need[i] + kRowGap;
  }
  if (hasRight) out.push_back({end - need.back(), right.box.y, need.back(), right.box.h});
  return out;
}

}  // namespace recomp::ui
