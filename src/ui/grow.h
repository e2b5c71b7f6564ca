// SPDX-License-Identifier: MIT
// Room for longer texts: a button's named box (ui/layout.h) grown so its
// label fits, within the room its row leaves. A label that fits keeps the
// box as it is named, so a text as short as the English draws the very
// same frame; one that fits nowhere is drawn smaller by the kit itself.
#pragma once
#include <string_view>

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

}  // namespace recomp::ui
