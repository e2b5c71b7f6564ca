// SPDX-License-Identifier: MIT
#include "ui/access.h"

namespace recomp::ui {

bool Description::sameShape(const Description& d) const {
  if (page != d.page || elements.size() != d.elements.size()) return false;
  for (size_t i = 0; i < elements.size(); i++) {
    const Element &a = elements[i], &b = d.elements[i];
    if (a.role != b.role || a.parent != b.parent) return false;
  }
  return true;
}

std::optional<size_t> Description::focused() const {
  for (size_t i = 0; i < elements.size(); i++) {
    if (elements[i].focused) return i;
  }
  return std::nullopt;
}

}  // namespace recomp::ui
