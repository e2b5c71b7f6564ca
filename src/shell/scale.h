// SPDX-License-Identifier: MIT
// The scale factor of a window on a Linux desktop. SDL scales only on
// native Wayland; on X11 the desktop's scale lives in settings that each
// toolkit reads for itself, so the shell reads them too and sizes the window
// in device pixels, as the Windows build follows the monitor's DPI.
#pragma once
#include <optional>
#include <string_view>

namespace recomp::shell {

// Where a desktop's scale factor may come from, in the order asked.
struct ScaleSources {
  std::optional<double> forced = std::nullopt;    // TARNWICK_SCALE, for a user or a test
  double sdlRatio = 1;                             // SDL's device pixels per window unit (native Wayland)
  std::optional<double> gdkScale = std::nullopt;  // GDK_SCALE
  std::optional<double> xftDpi = std::nullopt;    // the X resource Xft.dpi; 96 is a scale of 1
  std::optional<double> qtScale = std::nullopt;   // QT_SCALE_FACTOR
};

// The environment's sources (all but sdlRatio and xftDpi).
ScaleSources scaleFromEnvironment();

// The first source given: rounded to a quarter, clamped to 1..4, then
// lowered by quarters until a window of 900 x 580 logical pixels at that
// scale fits a usable area of w x h window units (not checked when 0).
double chooseScale(const ScaleSources& s, int usableW, int usableH);

// Xft.dpi in the text of an X resource database ("Xft.dpi:\t192\n...").
std::optional<double> xftDpiFrom(std::string_view resources);

// A positive number, or none: unset, empty, malformed or not above 0.
std::optional<double> positiveNumber(const char* text);

}  // namespace recomp::shell
