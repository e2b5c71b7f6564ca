// SPDX-License-Identifier: MIT
// The removal's screen: what removing the build takes away, measured as
// the screen opens, what stays, and the removal's progress.
#pragma once
#include <string>
#include <vector>

#include "ui/kit.h"

namespace recomp::ui {

class Actions;

// One thing that goes: what it is, where, and its size ("" for none).
struct RemoveRow {
  std::string label, path, size;
  bool operator==(const RemoveRow&) const = default;
};

enum class RemovePhase { kMeasuring, kConfirm, kRemoving };

struct RemoveView {
  RemovePhase phase = RemovePhase::kMeasuring;
  std::vector<RemoveRow> rows;
  // What stays, whole sentences: "Your game folder is not touched." first.
  std::vector<std::string> stays;
  // Why nothing can be removed, or why the last removal stopped.
  std::string reason;
  bool canRemove = false;  // "Remove" is enabled
  double done = 0;         // removing: the share removed so far
  std::string progress;    // removing: "1.2 GB of 3.1 GB"
  bool operator==(const RemoveView&) const = default;
};

// Rows shown at most; further ones are counted in a last row.
inline constexpr size_t kRemoveRows = 8;

// The screen's body; Escape presses "Keep".
void drawRemove(Kit& kit, Image& dst, const RemoveView& v, Actions& act);

}  // namespace recomp::ui
