// SPDX-License-Identifier: MIT
#include "ui/questions.h"

#include <algorithm>

#include "base/lang.h"
#include "ui/grow.h"

namespace recomp::ui {

using base::tr;

void drawQuestion(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.description.page = kQuestionPage + int(v.ask);
  const bool closing = v.ask == Ask::kClose;
  const std::vector<std::string> lines =
      kit.paragraph(dst, v.question, 36, 120, 24, FontKind::kBold, kInk, 828, 34, Role::kAlert);
  if (closing) {
    const double y = 120 + 34 * double(lines.size()) + 12;
    // Two lines where a language needs them.
    kit.block(dst, tr("Closing stops the setup. Finished steps are kept: building again carries on."),
              {36, y, 828, 20 + 1.4 * 15}, 15, FontKind::kRegular, kDim, 20, 12);
  }
  // The default is on the right, the other beside it; each as wide as its
  // label needs, the right one ending where it is named.
  const std::string_view no = closing ? tr("Stop and close") : tr("Back"),
                         yes = closing ? tr("Keep building") : tr("Build anyway");
  const layout::Box rightBox = grow(kit, layout::ask::kRight, yes, true, Anchor::kRight, 400);
  layout::Box leftBox = grow(kit, layout::ask::kLeft, no, false, Anchor::kRight, 400);
  leftBox.x = std::min(leftBox.x, rightBox.x - kRowGap - leftBox.w);
  // The header's buttons keep a focus of theirs.
  const IRect left = leftBox.area(), right = rightBox.area();
  const bool focusHere = kit.focus && (*kit.focus == left || *kit.focus == right ||
                                       std::any_of(kit.nextHits.begin(), kit.nextHits.end(),
                                                   [&](const Hit& h) { return h.r == *kit.focus; }));
  if (kit.ring && !focusHere) kit.focus = right;
  kit.button(dst, leftBox, no, false, true, [&act, closing] { act.answer(closing); });
  if (!closing) kit.markEscape();
  kit.button(dst, rightBox, yes, true, true, [&act, closing] { act.answer(!closing); });
  if (closing) kit.markEscape();
}

}  // namespace recomp::ui
