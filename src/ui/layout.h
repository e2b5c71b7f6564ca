// SPDX-License-Identifier: MIT
// Where each screen's buttons (and the work screen's bar) are, in logical
// pixels: named once, for the screens that draw them and the tests.
#pragma once
#include <cstddef>

#include "ui/input.h"

namespace recomp::ui {

// A button's clickable area: its corners truncated toward zero, min <= max.
IRect buttonArea(double x, double y, double w, double h);

namespace layout {

struct Box {
  double x, y, w, h;
  IRect area() const { return buttonArea(x, y, w, h); }
  bool operator==(const Box&) const = default;
};

namespace start {
inline constexpr Box kChooseGame{674, 162, 170, 40};
inline constexpr Box kChangeRoot{674, 288, 170, 40};
inline constexpr Box kBuild{634, 478, 230, 54};
}  // namespace start

namespace work {
// The progress bar; its highlight moves with every tick.
inline constexpr Box kBar{36, 196, 828, 14};
inline constexpr Box kOutput{36, 256, 828, 250};
inline constexpr Box kDetails{36, 518, 160, 40};
inline constexpr Box kCancel{704, 518, 160, 40};
}  // namespace work

namespace done {
// The first play button; each further one is kPlayStep lower.
inline constexpr Box kPlay{36, 196, 420, 58};
inline constexpr double kPlayStep = 72;
inline constexpr Box kShortcuts{614, 196, 250, 42};
inline constexpr Box kOpenFolder{614, 250, 250, 42};
inline constexpr Box kRebuild{614, 304, 250, 42};
inline constexpr Box kRemove{614, 358, 250, 42};
inline constexpr Box play(size_t i) { return {kPlay.x, kPlay.y + kPlayStep * double(i), kPlay.w, kPlay.h}; }
}  // namespace done

namespace fail {
inline constexpr Box kBack{36, 518, 160, 40};
inline constexpr Box kOpenLog{208, 518, 160, 40};
inline constexpr Box kFirstError{380, 518, 160, 40};
inline constexpr Box kRemove{552, 518, 100, 40};
inline constexpr Box kTryAgain{664, 518, 200, 40};
}  // namespace fail

namespace ask {
// A question's answers: the one it keeps to on the right (Keep building,
// Build anyway), the other beside it; both below where the start screen's
// build button ends, so a double click on that one answers nothing.
inline constexpr Box kRight{664, 518, 200, 40};
inline constexpr Box kLeft{452, 518, 200, 40};
}  // namespace ask

namespace remove {
inline constexpr Box kBar{36, 196, 828, 14};
inline constexpr Box kKeep{516, 518, 160, 40};
inline constexpr Box kRemove{704, 518, 160, 40};
}  // namespace remove

}  // namespace layout
}  // namespace recomp::ui
