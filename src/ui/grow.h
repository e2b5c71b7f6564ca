// SPDX-License-Identifier: MIT
// Room for longer texts: a button's named box (ui/layout.h) grown so its
// label fits, within the room its row leaves. A label that fits keeps the
// box as it is named, so a text as short as the English draws the very
// same frame; one that fits nowhere is drawn smaller by the kit itself.
#pragma once
#include <string_view>
#include <vector>

#include "ui/kit.h"
#include "ui/layout.h"

namespace recomp::ui {

// Which edge of a box stays where it is named as the box grows.
enum class Anchor { kLeft, kRight };

// The width a button needs for its label at its full size, the kit's
// padding on both sides.
double buttonNeed(Kit& kit, const layout::Box& b, std::string_view label, bool primary);
// b as wide as its label needs, at least as it is and at most most wide,
// grown away from its anchored edge.
layout::Box grow(Kit& kit, const layout::Box& b, std::string_view label, bool primary, Anchor a, double most);
// b at width w, grown away from its anchored edge (never narrower than it is).
layout::Box widen(const layout::Box& b, double w, Anchor a);

// A button of a row at a screen's foot.
struct RowButton {
  layout::Box box;  // as named
  std::string_view label;
  bool primary = false;
};
// The boxes of a row: those of lefts one after the other from the first's
// x, kRowGap apart, and right (when its label is not empty) ending where it
// is named; each as wide as its label needs, at least as named. When they
// do not all fit between the window's margins, those whose labels leave
// room in them narrow first, toward what their labels need; then each
// gives up its share of the growth (the kit draws a label that still does
// not fit smaller).
// Boxes of lefts, then right's.
inline constexpr double kRowGap = 12;
std::vector<layout::Box> row(Kit& kit, const std::vector<RowButton>& lefts, const RowButton& right);

}  // namespace recomp::ui
