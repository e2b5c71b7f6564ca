// SPDX-License-Identifier: MIT
// The output box's scrolling: what a frame copies of the output, which
// lines the box shows, where each request takes it; and the box on the
// work screen, scrolled, with its bar and its focus ring.
#include "ui/outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "screenstest.h"

namespace recomp::ui {
namespace {

// Follows output from kept lines to a scroll request: copyOutput takes a window of rows,
// showOutput narrows it to what the box has room for, and scrolled or scrolledTo turns a request
// into the next top. An empty top stands for the end throughout. The numbered lines carry their
// own index, so a wrong window shows up in the text itself. The last test takes the same steps
// through a drawn frame and its hits.
std::deque<std::string> numbered(int n) {
  std::deque<std::string> lines;
  for (int i = 0; i < n; i++) lines.push_back("line " + std::to_string(i));
  return lines;
}

TEST(Outbox, WhatAFrameCopies) {
  const std::deque<std::string> lines = numbered(100);
  struct Case {
    const char* name;
    // Lines already discarded from the front: the deque's index 0 is line number dropped, and
    // first, begin and end in the view all count this way.
    int64_t dropped;
    // An index into the deque, not a line number: with 40 of 100 lines, the last 16 rows start at
    // 24.
    size_t end;
    OutputTop top;
    int64_t first;
    size_t count;
    // False for top 95 although its five rows reach the last line: a view that stands at a line
    // differs from one at the end.
    bool atEnd;
  } cases[] = {
      {"at the end: the last rows", 0, 100, {}, 84, 16, true},
      {"standing at a line", 0, 100, 10, 10, 16, false},
      {"near the end: what there is", 0, 100, 95, 95, 5, false},
      {"past the end: the end", 0, 100, 100, 84, 16, true},
      {"lines dropped under it: the first kept", 1000, 100, 10, 1000, 16, false},
      {"numbered from the dropped ones", 1000, 100, 1050, 1050, 16, false},
      {"the end before the last lines", 0, 40, {}, 24, 16, true},
      {"fewer lines than rows", 0, 5, {}, 0, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputView v = copyOutput(lines, c.dropped, c.end, c.top, 16, 7, false);
    EXPECT_EQ(v.first, c.first);
    ASSERT_EQ(v.lines.size(), c.count);
    EXPECT_EQ(v.lines.front(), "line " + std::to_string(c.first - c.dropped));
    EXPECT_EQ(v.atEnd, c.atEnd);
    EXPECT_EQ(v.begin, c.dropped);
    EXPECT_EQ(v.end, c.dropped + int64_t(c.end));
    EXPECT_EQ(v.firstError, 7);
  }
  const std::deque<std::string> spaced{"a  ", "  b ", "\t ", ""};
  // Trimming takes trailing spaces only: the indent stays, and so does a tab before the space.
  EXPECT_EQ(copyOutput(spaced, 0, 4, {}, 16, {}, true).lines, (std::vector<std::string>{"a", "  b", "\t", ""}));
  EXPECT_EQ(copyOutput(spaced, 0, 4, {}, 16, {}, false).lines, (std::vector<std::string>{"a  ", "  b ", "\t ", ""}));
}

TEST(Outbox, TheEndOfTheText) {
  EXPECT_EQ(endOfText({""}), 0u);
  // One past the last line with more than blanks: "b" at index 2 gives 3, and the empty line
  // before it still counts.
  EXPECT_EQ(endOfText({"a", "", "b", " ", "\t", ""}), 3u);
  EXPECT_EQ(endOfText({"a"}), 1u);
}

TEST(Outbox, RowsOfABox) {
  // The heights fit a row pitch of 16.5 with 12 kept for padding: 29 leaves 17, one row, and 28
  // leaves 16, none. Heights below the padding must give 0, not a wrapped size_t.
  const std::pair<double, size_t> cases[] = {{250, 14}, {286, 16}, {266, 15}, {194, 11}, {29, 1}, {28, 0}, {2, 0},
                                             {-20, 0}};
  for (auto [h, rows] : cases) EXPECT_EQ(outputRows(h), rows) << h;
  // Ties the row constants to the layout, so a box resized without its constant fails here.
  EXPECT_EQ(outputRows(layout::work::kOutput.h), kWorkLines);
  EXPECT_EQ(outputRows(506 - boxTop(1)), kFailLines);
}

TEST(Outbox, WhereEachRequestGoes) {
  const std::deque<std::string> lines = numbered(100);
  const OutputShown end = showOutput(copyOutput(lines, 0, 100, {}, 16, {}, false), 14);
  EXPECT_EQ(end.top, 86) << "the last 14 of the 16 copied";
  EXPECT_EQ(end.from, 2u);
  EXPECT_EQ(end.count, 14u);
  EXPECT_TRUE(end.scrolls());
  const OutputShown at40 = showOutput(copyOutput(lines, 0, 100, 40, 16, {}, false), 14);
  EXPECT_EQ(at40.top, 40);
  EXPECT_EQ(at40.from, 0u);
  // A page is one row less than the box shows, so one line stays in sight: 86 - 13 = 73, and 40 +
  // 13 = 53. Results below 0 stop at 0; from 86, the last full top, they become the empty top.
  struct Case {
    const OutputShown& from;
    Scroll s;
    OutputTop to;
  } cases[] = {
      {end, {Scroll::By::kLines, -3}, 83}, {end, {Scroll::By::kLines, 3}, {}},
      {end, {Scroll::By::kPages, -1}, 73}, {end, {Scroll::By::kPages, -9}, 0},
      {end, {Scroll::By::kEnds, -1}, 0},   {end, {Scroll::By::kEnds, 1}, {}},
      {at40, {Scroll::By::kLines, 45}, 85}, {at40, {Scroll::By::kLines, 46}, {}},  // 86 shows the end
      {at40, {Scroll::By::kPages, 1}, 53}, {at40, {Scroll::By::kLines, -50}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(scrolled(c.from, c.s), c.to) << int(c.s.by) << " " << c.s.n;
  EXPECT_EQ(scrolledTo(end, 5), 5);
  EXPECT_EQ(scrolledTo(end, -4), 0);
  EXPECT_EQ(scrolledTo(end, 99), std::nullopt);
  // Nothing to scroll: every request stays at the end.
  const OutputShown few = showOutput(copyOutput(numbered(5), 0, 5, {}, 16, {}, false), 14);
  EXPECT_FALSE(few.scrolls());
  EXPECT_EQ(scrolled(few, {Scroll::By::kEnds, -1}), std::nullopt);
  EXPECT_EQ(scrolledTo(few, 2), std::nullopt);
}

// The work screen's box scrolled up from the end of 20 lines: the lines
// it stands at, the thumb at the top, the box in the Tab ring with the
// focus ring around it, and its requests.
TEST_F(Screens, TheWorkScreensBoxScrolls) {
  const Color thumb = lighten(kEdge, 24);
  // The middle of the scroll bar, measured in from the box's right edge at 864.
  const double barX = 864 - Kit::kBarInset - Kit::kBarWidth / 2;
  View v = work(true);
  std::deque<std::string> lines;
  for (int i = 0; i < 20; i++) lines.push_back("line " + std::to_string(i));
  v.output = copyOutput(lines, 0, lines.size(), 0, kWorkLines, {}, false);
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    // Focus and ring outlast a frame, so the Tab of the previous scale would otherwise spoil the
    // check that no ring shows yet.
    a->ring = false;
    a->focus.reset();
    draw(v, k);
    EXPECT_TRUE(shows("line 0", 52, 268, 12, mono, dim));
    EXPECT_TRUE(shows("line 13", 52, 268 + 16.5 * 13, 12, mono, dim));
    EXPECT_EQ(at(barX, 264), thumb);
    EXPECT_EQ(at(barX, 496), panel);
    ASSERT_EQ(a->nextHits.size(), 3u);  // the box, then the two buttons
    EXPECT_EQ(a->nextHits[0].r, work::kOutput.area());
    acts.calls.clear();
    // Both requests start from the drawn frame's top 0, since the recorder moves nothing: 3 lines
    // give 3, while a page gives 13, past the last top of 20 - 14 = 6, hence the end.
    a->nextHits[0].scroll({Scroll::By::kLines, 3});
    a->nextHits[0].scroll({Scroll::By::kPages, 1});
    EXPECT_EQ(acts.calls, (std::vector<std::string>{"scrollOutput 3", "scrollOutput end"}));
    EXPECT_EQ(at(35, 380), bg) << "no ring before a Tab";
    in.keys = {Key::kTab};
    a->press(in);
    draw(v, k);
    EXPECT_EQ(a->focus, work::kOutput.area());
    EXPECT_EQ(at(33, 380), a->accent) << "the ring, 2 outside the box's left edge";
    const std::vector<std::string> told = describedLines(a->description);
    // Elements inside a card are indented by two spaces, so this prefix finds only an output
    // without a parent.
    auto box = std::find_if(told.begin(), told.end(), [](const std::string& l) { return l.starts_with("output"); });
    ASSERT_NE(box, told.end());
    EXPECT_EQ(box->substr(0, 22), "output = line 0\nline 1");
    EXPECT_TRUE(box->ends_with("line 13 [focusable focused]"));
  }
  // At the end, the thumb at the bottom.
  v.output = copyOutput(lines, 0, lines.size(), {}, kWorkLines, {}, false);
  draw(v);
  EXPECT_TRUE(shows("line 6", 52, 268, 12, mono, dim));
  EXPECT_EQ(at(barX, 264), panel);
  EXPECT_EQ(at(barX, 496), thumb);
}

}  // namespace
}  // namespace recomp::ui
