// SPDX-License-Identifier: MIT
#include "ui/remove.h"

#include <algorithm>

#include "base/lang.h"
#include "ui/screens.h"

namespace recomp::ui {

using namespace base;

namespace {

constexpr FontKind kRegular = FontKind::kRegular, kBold = FontKind::kBold, kMono = FontKind::kMono;
constexpr double kRowStep = 26;
constexpr double kMostPathX = 460;
// What stays: a line every kStayStep within a sentence, 22 from one to the
// next, none below kStaysEnd.
constexpr double kStayStep = 18, kStaysEnd = 510;

// The list of what goes, in a card that screen readers read as one group;
// the y below it.
double drawRows(Kit& kit, Image& dst, const RemoveView& v, double y) {
  const size_t n = v.rows.size();
  const size_t shown = n > kRemoveRows ? kRemoveRows - 1 : n;
  const double h = 40 + kRowStep * double(shown + (n > shown ? 1 : 0)) + 4;
  // TRANSLATORS: the heading of the list of what a removal takes away.
  kit.card(dst, y, h, tr("What goes"));
  for (size_t i = 0; i < shown; i++) {
    const RemoveRow& r = v.rows[i];
    const double ry = y + 40 + kRowStep * double(i);
    // The paths start at 300; a row whose label a language makes longer
    // starts its path after it, up to kMostPathX, and a label wider still
    // is drawn a size smaller.
    const double pathX = std::clamp(56 + kit.width(r.label, 15, kRegular) + 16, 300.0, kMostPathX);
    const double labelRoom = pathX - 16 - 56;
    const double size = kit.fitSize(r.label, 15, 12, kRegular, labelRoom);
    kit.fitText(dst, r.label, 56, ry + 0.7 * (15 - size), size, kRegular, kInk, labelRoom);
    const double sw = r.size.empty() ? 0 : kit.width(r.size, 15, kRegular);
    kit.fitText(dst, r.path, pathX, ry + 2, 13, kMono, kDim, 844 - sw - 16 - pathX);
    if (!r.size.empty()) kit.text(dst, r.size, 844 - sw, ry, 15, kRegular, kInk);
  }
  if (n > shown) {
    const uint64_t more = n - shown;
    // TRANSLATORS: the last row of the removal's list when it has more rows than room.
    kit.text(dst, trn("And {count} more.", "And {count} more.", more, {{"count", std::to_string(more)}}), 56,
             y + 40 + kRowStep * double(shown), 15, kRegular, kDim);
  }
  return y + h;
}

}  // namespace

void drawRemove(Kit& kit, Image& dst, const RemoveView& v, Actions& act) {
  if (v.phase == RemovePhase::kRemoving) {
    kit.text(dst, tr("Removing the build"), 36, 120, 24, kBold, kInk);
    kit.fitText(dst, v.progress, 36, 162, 16, kRegular, kInk, 828);
    kit.progressBar(dst, layout::remove::kBar, std::max(0.02, v.done), 0, v.progress);
    kit.text(dst, tr("Closing the window stops the removal; removing again finishes it."), 36, 222, 14, kRegular, kDim);
    return;
  }
  kit.text(dst, tr("Remove the build?"), 36, 120, 24, kBold, kInk);
  double y = 160;
  if (!v.reason.empty()) {
    const std::vector<std::string> lines = kit.paragraph(dst, v.reason, 36, y, 16, kRegular, kBad, 828, 22, Role::kAlert);
    y += 22 * double(lines.size()) + 6;
  }
  if (v.phase == RemovePhase::kMeasuring) {
    kit.text(dst, tr("Looking at what the build takes\u2026"), 36, y, 15, kRegular, kDim);
    y += 24;
  } else if (v.rows.empty()) {
    if (v.reason.empty()) kit.text(dst, tr("Nothing of this build is left to remove."), 36, y, 15, kRegular, kDim);
    y += 24;
  } else {
    kit.text(dst, v.canRemove ? tr("This takes away, from this computer:") : tr("What is left of the build:"), 36, y,
             15, kRegular, kDim);
    y = drawRows(kit, dst, v, y + 28);
  }
  y += 14;
  // Each on as many lines as it needs, while there is room above the buttons.
  for (const std::string& s : v.stays) {
    const size_t n = kit.wrap(s, 14, kRegular, 828).size();
    if (y + kStayStep * double(n - 1) + 1.4 * 14 > kStaysEnd) {
      if (y + 1.4 * 14 <= kStaysEnd) kit.fitText(dst, s, 36, y, 14, kRegular, kDim, 828);
      break;
    }
    kit.paragraph(dst, s, 36, y, 14, kRegular, kDim, 828, kStayStep);
    y += kStayStep * double(n - 1) + 22;
  }
  // TRANSLATORS: the removal's buttons: keep the build, or remove it.
  kit.button(dst, layout::remove::kKeep, tr("Keep"), false, true, [&act] { act.keep(); });
  kit.markEscape();
  kit.dangerButton(dst, layout::remove::kRemove, tr("Remove"), v.canRemove, [&act] { act.remove(); });
}

}  // namespace recomp::ui
