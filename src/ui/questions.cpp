// SPDX-License-Identifier: MIT
#include "ui/questions.h"

#include <algorithm>

#include "base/lang.h"

namespace recomp::ui {

using base::tr;

void drawQuestion(Kit& kit, Image& dst, const View& v, Actions& act) {
  kit.description.page = kQuestionPage + int(v.ask);
  const bool closing = v.ask == Ask::kClose;
  const std::vector<std::string> lines =
      kit.paragraph(dst, v.question, 36, 120, 24, FontKind::kBold, kInk, 828, 34, Role::kAlert);
  if (closing) {
    const double y = 120 + 34 * double(lines.size()) + 12;
    kit.text(dst, tr("Closing stops the setup. Finished steps are kept: building again carries on."), 36, y, 15,
             FontKind::kRegular, kDim);
  }
  // The default is on the right. The header's buttons keep a focus of theirs.
  const IRect left = layout::ask::kLeft.area(), right = layout::ask::kRight.area();
  const bool focusHere = kit.focus && (*kit.focus == left || *kit.focus == right ||
                                       std::any_of(kit.nextHits.begin(), kit.nextHits.end(),
                                                   [&](const Hit& h) { return h.r == *kit.focus; }));
  if (kit.ring && !focusHere) kit.focus = right;
  kit.button(dst, layout::ask::kLeft, closing ? tr("Stop and close") : tr("Back"), false, true,
             [&act, closing] { act.answer(closing); });
  if (!closing) kit.markEscape();
  kit.button(dst, layout::ask::kRight, closing ? tr("Keep building") : tr("Build anyway"), true, true,
             [&act, closing] { act.answer(!closing); });
  if (closing) kit.markEscape();
}

}  // namespace recomp::ui
