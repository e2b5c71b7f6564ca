// SPDX-License-Identifier: MIT
#include "shell/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/sys.h"
#include "base/text.h"
#include "ui/input.h"

namespace recomp::shell {

using namespace base;

std::optional<double> positiveNumber(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // A trailing character, as in "2x", leaves end short of the terminator, and !(v > 0) turns away
  // NaN as well as zero and negatives.
  if (*end != '\0' || !(v > 0) || !std::isfinite(v)) return std::nullopt;
  return v;
}

ScaleSources scaleFromEnvironment() {
  ScaleSources s;
  s.forced = positiveNumber(getEnv("TARNWICK_SCALE").c_str());
  s.gdkScale = positiveNumber(getEnv("GDK_SCALE").c_str());
  s.qtScale = positiveNumber(getEnv("QT_SCALE_FACTOR").c_str());
  return s;
}

double chooseScale(const ScaleSources& s, int usableW, int usableH) {
  double k = 1;
  if (s.forced) {
    k = *s.forced;
  } else if (s.sdlRatio != 1) {
    k = s.sdlRatio;
  } else if (s.gdkScale) {
    k = *s.gdkScale;
  } else if (s.xftDpi) {
    k = *s.xftDpi / 96;
  } else if (s.qtScale) {
    k = *s.qtScale;
  }
  // An Xft.dpi of 110 gives about 1.15, which rounds to 1.25.
  k = std::clamp(std::round(k * 4) / 4, 1.0, 4.0);
  auto fits = [&](double f) {
    // Dividing by sdlRatio turns device pixels into window units. At ratio 1, a k of 2 in a usable
    // 1366 x 728 drops to 1.25, where 1125 x 725 fits.
    return usableW <= 0 || usableH <= 0 ||
           (ui::kLogicalWidth * f / s.sdlRatio <= usableW && ui::kLogicalHeight * f / s.sdlRatio <= usableH);
  };
  while (k > 1 && !fits(k)) k -= 0.25;
  return k;
}

std::optional<double> xftDpiFrom(std::string_view resources) {
  for (const std::string& line : splitString(resources, "\n")) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || trimSpace(line.substr(0, colon)) != "Xft.dpi") continue;
    // The first Xft.dpi line decides: if its value is malformed the result is none, and later
    // lines are not tried.
    return positiveNumber(trimSpace(line.substr(colon + 1)).c_str());
  }
  return std::nullopt;
}

}  // namespace recomp::shell
