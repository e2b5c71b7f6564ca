// SPDX-License-Identifier: MIT
#include "ui/grow.h"

#include <algorithm>
#include <cmath>

namespace recomp::ui {

double buttonNeed(Kit& kit, const layout::Box& b, std::string_view label, bool primary) {
  const double size = b.h >= 50 ? 18 : 15;
  const FontKind kind = primary ? FontKind::kBold : FontKind::kRegular;
  return std::ceil(kit.width(label, size, kind) + 2 * Kit::kLabelPad);
}

layout::Box widen(const layout::Box& b, double w, Anchor a) {
  if (w <= b.w) return b;
  return {a == Anchor::kLeft ? b.x : b.x + b.w - w, b.y, w, b.h};
}

layout::Box grow(Kit& kit, const layout::Box& b, std::string_view label, bool primary, Anchor a, double most) {
  return widen(b, std::min(buttonNeed(kit, b, label, primary), std::max(most, b.w)), a);
}

}  // namespace recomp::ui
