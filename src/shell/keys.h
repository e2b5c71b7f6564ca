// SPDX-License-Identifier: MIT
// What the window system's key presses and wheel turns mean to the frame
// (ui::Input): one mapping per system (keys_posix: SDL's keycodes,
// keys_windows: Win32's virtual keys and WM_MOUSEWHEEL), called by the
// shells and tested headless.
#pragma once
#include <cstdint>
#include <optional>

#include "ui/input.h"

namespace recomp::shell {

// The key a press of the system's key code stands for, with Shift held or
// not; none for a key the frame ignores. An auto-repeated press moves the
// focus and scrolls, and never presses a button again.
std::optional<ui::Key> keyOf(int64_t code, bool shift, bool repeat);

// A wheel event's turn in notches, positive to scroll up, from the
// system's amount (SDL: notches, fractions from fine wheels and touchpads;
// Win32: WHEEL_DELTA parts of a notch). The system's direction is kept: where
// the user chose "natural" scrolling, the amount already says so.
double wheelNotches(double amount);

}  // namespace recomp::shell
