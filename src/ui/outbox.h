// SPDX-License-Identifier: MIT
// The output box's scrolling: what a frame holds of the output (a few
// lines around where the box stands, copied under the build's lock however
// long the output is), which of them the box shows, and where a scroll
// request takes it. Lines are numbered over the whole output, from 0 for
// the first line the build wrote, so a place in it stays put while the
// oldest lines are dropped. Plain values and functions: no drawing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/input.h"

namespace recomp::ui {

// Where the box stands: the number of its top line, or none to follow the
// end (the newest lines, and each new one as it comes).
using OutputTop = std::optional<int64_t>;

// What a frame shows of the output.
struct OutputView {
  std::vector<std::string> lines;  // the lines copied, oldest first
  int64_t first = 0;               // the number of lines[0]
  int64_t begin = 0, end = 0;      // the numbers of the lines the box scrolls over: [begin, end)
  bool atEnd = true;               // the box shows the last of lines
  std::optional<int64_t> firstError;  // the number of the first line that reports an error

  bool operator==(const OutputView&) const = default;
};

// A copy of what a box of at most rows lines standing at top shows, out of
// lines (line i numbered dropped + i) when it scrolls over those before
// index end. A top above the lines kept is the first kept. With trim,
// trailing spaces are removed from the lines copied.
OutputView copyOutput(const std::deque<std::string>& lines, int64_t dropped, size_t end, OutputTop top, size_t rows,
                      std::optional<int64_t> firstError, bool trim);
// The index after the last of lines that holds more than white space.
size_t endOfText(const std::deque<std::string>& lines);

// The lines a box h high has room for: 16.5 apart from 12 below its top,
// each starting at least 16 above its bottom.
size_t outputRows(double h);

// The box as a frame draws it.
struct OutputShown {
  size_t rows = 0;              // the lines it has room for
  size_t from = 0, count = 0;   // it shows view.lines[from, from + count)
  int64_t top = 0;              // the number of its top line
  int64_t begin = 0, end = 0;   // what it scrolls over (the view's)
  // More lines than room: a scroll bar shows, and the box scrolls.
  bool scrolls() const { return end - begin > int64_t(rows); }
};
OutputShown showOutput(const OutputView& v, size_t rows);

// Where a box standing as shown goes when asked to scroll by s: the top
// that puts line at the top, or none for the end once the last line shows.
OutputTop scrolled(const OutputShown& shown, Scroll s);
OutputTop scrolledTo(const OutputShown& shown, int64_t line);

}  // namespace recomp::ui
