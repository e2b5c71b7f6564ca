// SPDX-License-Identifier: MIT
#include "ui/outbox.h"

#include <algorithm>

#include "base/text.h"

namespace recomp::ui {

// Turns the whole output into the few lines a box shows, and a scroll request into the box's next
// place. copyOutput takes the slice, showOutput picks what fits from it, and scrolled and
// scrolledTo work out the next top from that result. No state is kept between calls; dropped
// converts line numbers to deque indices.
OutputView copyOutput(const std::deque<std::string>& lines, int64_t dropped, size_t end, OutputTop top, size_t rows,
                      std::optional<int64_t> firstError, bool trim) {
  OutputView v;
  end = std::min(end, lines.size());
  v.begin = dropped;
  v.end = dropped + int64_t(end);
  v.firstError = firstError;
  size_t from = end > rows ? end - rows : 0, to = end;
  if (top && *top < v.end) {
    v.atEnd = false;
    // With dropped 100, a top of 95 becomes index 0, so the subtraction can't go negative.
    from = size_t(std::max(*top, dropped) - dropped);
    to = std::min(end, from + rows);
  }
  v.first = dropped + int64_t(from);
  v.lines.reserve(to - from);
  for (size_t i = from; i < to; i++) {
    const std::string& s = lines[i];
    // For a line of only spaces, npos + 1 wraps to 0 and the copy is empty.
    v.lines.push_back(trim ? s.substr(0, s.find_last_not_of(' ') + 1) : s);
  }
  return v;
}

size_t endOfText(const std::deque<std::string>& lines) {
  size_t end = lines.size();
  while (end > 0 && base::trimSpace(lines[end - 1]).empty()) end--;
  return end;
}

size_t outputRows(double h) {
  size_t n = 0;
  // The test the box draws its lines by, with the box's top at 0.
  while (12 + 16.5 * double(n) < h - 16) n++;
  return n;
}

OutputShown showOutput(const OutputView& v, size_t rows) {
  OutputShown s;
  s.rows = rows;
  s.begin = v.begin;
  s.end = v.end;
  s.count = std::min(rows, v.lines.size());
  s.from = v.atEnd ? v.lines.size() - s.count : 0;
  s.top = v.first + int64_t(s.from);
  return s;
}

OutputTop scrolledTo(const OutputShown& shown, int64_t line) {
  // The max keeps clamp's bounds in order when the output is shorter than the box.
  const int64_t last = std::max(shown.begin, shown.end - int64_t(shown.rows));  // the top that shows the end
  line = std::clamp(line, shown.begin, last);
  if (line >= last) return std::nullopt;
  return line;
}

OutputTop scrolled(const OutputShown& shown, Scroll s) {
  switch (s.by) {
    case Scroll::By::kLines: return scrolledTo(shown, shown.top + s.n);
    case Scroll::By::kPages: {
      const int64_t page = std::max<int64_t>(1, int64_t(shown.rows) - 1);  // a line of the last page stays
      return scrolledTo(shown, shown.top + s.n * page);
    }
    case Scroll::By::kEnds: return s.n < 0 ? scrolledTo(shown, shown.begin) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace recomp::ui
