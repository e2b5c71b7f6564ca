// SPDX-License-Identifier: MIT
// Elements of a description as the kit records them, for the bridges' tests.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "ui/access.h"

namespace recomp::shell {

// An element at b; a button is focusable and pressed through its whole box.
inline ui::Element el(ui::Role role, std::string name, ui::layout::Box b,
                      std::optional<size_t> parent = std::nullopt) {
  ui::Element e;
  e.role = role;
  e.name = std::move(name);
  e.bounds = b;
  e.parent = parent;
  if (role == ui::Role::kButton) {
    e.focusable = true;
    e.press = b.area();
  }
  return e;
}

}  // namespace recomp::shell
