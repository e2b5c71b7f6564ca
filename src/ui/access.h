// SPDX-License-Identifier: MIT
// What a screen reader is told about a frame: its elements in drawing
// order, each with a role, the whole of its text (not the shortened one on
// screen), its state and where it is. The kit records it as the screens
// draw, so it cannot drift from the pixels; the shells hand it to the
// system's accessibility interfaces (shell/access.h). A plain value: equal
// frames give equal descriptions.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/input.h"
#include "ui/layout.h"

namespace recomp::ui {

enum class Role {
  kGrouping,     // a card: the elements inside its box are its children
  kStaticText,   // a line or paragraph of text
  kButton,       // presses run its action, as a click does
  kProgressBar,  // value: "Step n of m", or "Step n of m, k of j" with a tool's count
  kOutput,       // the read-only box of output lines; value: the lines shown
  kAlert,        // a failure's reason: said at once when it appears
};

struct Element {
  Role role = Role::kStaticText;
  std::string name;
  std::string value;
  layout::Box bounds{0, 0, 0, 0};  // logical pixels
  std::optional<size_t> parent;    // the grouping it lies in, if any
  bool enabled = true;
  bool focusable = false;  // a button that Tab reaches
  bool focused = false;
  // An enabled button: the click area whose press (Input::presses) runs its action.
  std::optional<IRect> press;
  double level = 0;  // a progress bar: the share filled, 0 to 1
  // Where a button's label or a card's heading is drawn (a text's is its
  // bounds), and the box the layout gave a text or a label, where it gave
  // one: what the checks that every text fits read.
  std::optional<layout::Box> ink, room;

  bool operator==(const Element&) const = default;
};

struct Description {
  int page = 0;  // which screen: another page is another set of elements
  std::vector<Element> elements;

  bool operator==(const Description&) const = default;
  // Whether d has the same elements in the same places of the tree, names
  // and states aside: its elements can stand for ours.
  bool sameShape(const Description& d) const;
  // The focused element, if any.
  std::optional<size_t> focused() const;
};

}  // namespace recomp::ui
