// SPDX-License-Identifier: MIT
// The questions asked in the window, drawn as the screens are and in place
// of the one they are asked over: "A build is running. Stop it and close?"
// (Keep building, the default, and Stop and close) and the room one
// (Build anyway, the default, and Back). Escape gives the answer that
// changes nothing; the question is told to screen readers at once (an
// alert), with both buttons.
#pragma once
#include "ui/kit.h"
#include "ui/screens.h"

namespace recomp::ui {

// The description's page of a question: apart from every screen's.
inline constexpr int kQuestionPage = 16;

// Draws v.ask's question with v.question's words below the header. With
// the focus ring on and the focus on no button of this frame, the focus
// moves to the default answer, so Enter and Space give it.
void drawQuestion(Kit& kit, Image& dst, const View& v, Actions& act);

}  // namespace recomp::ui
