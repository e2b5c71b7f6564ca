// SPDX-License-Identifier: MIT
// The kit's output box: the lines it shows, its scroll bar, and the
// scrolling area it records.
#include <algorithm>
#include <string>

#include "ui/kit.h"

namespace recomp::ui {

OutputShown Kit::outputBox(Image& dst, const layout::Box& box, const OutputView& out,
                           std::function<void(OutputTop)> moveTo) {
  round(dst, box.x, box.y, box.w, box.h, 8, kLogBox);
  const OutputShown shown = showOutput(out, outputRows(box.h));
  std::string text;
  for (size_t i = 0; i < shown.count; i++) {
    const std::string& line = out.lines[shown.from + i];
    const double y = box.y + 12 + 16.5 * double(i);
    // A line outside the rows being drawn again is not even cut to the box.
    if (face(12, FontKind::kMono).reaches(dst, line, y * k))
      draw(dst, fitEnd(line, 12, FontKind::kMono, box.w - 32), box.x + 16, y, 12, FontKind::kMono, kDim);
    if (i > 0) text += '\n';
    text += line;
  }
  lastButton_.reset();
  if (!(box.h > 0)) return shown;
  Element e = element(Role::kOutput, "", box);
  e.value = std::move(text);
  if (shown.scrolls()) {
    // The thumb stands for the lines shown among all that the box scrolls over.
    const double total = double(shown.end - shown.begin), rows = double(shown.rows);
    const double x = box.x + box.w - kBarInset - kBarWidth, y = box.y + kBarInset, h = box.h - 2 * kBarInset;
    const double thumb = std::min(h, std::max(kMinThumb, h * rows / total));
    const double at = double(std::clamp(shown.top - shown.begin, int64_t(0), shown.end - shown.begin)) / (total - rows);
    round(dst, x, y, kBarWidth, h, kBarWidth / 2, kPanel);
    round(dst, x, y + std::min(1.0, at) * (h - thumb), kBarWidth, thumb, kBarWidth / 2, lighten(kEdge, 24));
    const IRect area = box.area();
    e.focusable = true;
    e.focused = ring && focus == area;
    if (e.focused) drawRing(dst, box, 8);
    nextHits.push_back({area, nullptr, [moveTo = std::move(moveTo), shown](Scroll s) { moveTo(scrolled(shown, s)); }});
  }
  describe(std::move(e));
  return shown;
}

}  // namespace recomp::ui
