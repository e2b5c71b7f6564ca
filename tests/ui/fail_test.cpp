// SPDX-License-Identifier: MIT
// The failure screen: its box below the reason, filled with the newest
// lines, scrolled over all the output, cut at each line's end, and the
// "First error" button that takes it to the first error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "screenstest.h"
#include "ui/grow.h"

namespace recomp::ui {
namespace {

const Color thumb = lighten(kEdge, 24);
constexpr double barX = 36 + 828 - Kit::kBarInset - Kit::kBarWidth / 2;  // the scroll bar's middle

// A failure after n lines "out 0", "out 1", ..., the box standing at top.
View failAfter(int n, OutputTop top = {}, std::optional<int64_t> firstError = {}) {
  View v = fail(true);
  std::deque<std::string> lines;
  for (int i = 0; i < n; i++) lines.push_back("out " + std::to_string(i));
  v.output = copyOutput(lines, 0, lines.size(), top, kFailLines, firstError, true);
  return v;
}

TEST_F(Screens, Fail) {
  struct Case {
    std::string reason;
    double top;
  } cases[] = {{"", 220}, {"Missing tools", 220}, {"a\nb\nc", 240}, {"a\nb\nc\nd\ne\nf", 312}};
  for (const Case& c : cases) {
    const View v = with(fail(false), [&](View& v) { v.reason = c.reason; });
    for (double k : scales) {
      SCOPED_TRACE(testing::Message() << "k " << k << " reason \"" << c.reason << "\"");
      draw(v, k);
      expectHeader(v);
      EXPECT_TRUE(shows("The build stopped", 36, 120, 24, bold, bad));
      EXPECT_EQ(at(450, c.top - 1), bg);
      EXPECT_EQ(at(450, c.top + 1), logBox);
      EXPECT_EQ(at(850, 502), logBox);
      EXPECT_EQ(at(450, 507), bg);
      // The box filled with the newest of the 16 lines: as many as start
      // above y 490, the last one, "out 15", at the bottom.
      const size_t shown = std::min<size_t>(16, size_t((490 - (c.top + 12)) / 16.5) + 1);
      EXPECT_EQ(shown, outputRows(506 - c.top));
      EXPECT_TRUE(shows("out " + std::to_string(16 - shown), 52, c.top + 12, 12, mono, dim));
      EXPECT_TRUE(shows("out 15", 52, c.top + 12 + 16.5 * double(shown - 1), 12, mono, dim));
      // The 16 lines fit below a short reason: no scroll bar, and the box takes no focus.
      EXPECT_EQ(at(barX, 480), shown == 16 ? logBox : thumb);
      EXPECT_EQ(a->nextHits.size(), shown == 16 ? 3u : 4u);
      for (int y = 507; y < 518; y++)  // nothing spills below the box
        for (int x = 40; x < 860; x += 2) ASSERT_EQ(at(x, y), bg) << x << "," << y;
    }
  }
}

TEST_F(Screens, FailWithAReasonOfFourteenLines) {
  std::string reason = "1";
  for (int i = 2; i <= 14; i++) reason += "\n" + std::to_string(i);
  View v = header(Screen::kFail);
  v.reason = reason;
  v.output.lines = {"output"};
  v.output.end = 1;
  draw(v, 2);
  EXPECT_EQ(at(450, 503), bg);
  EXPECT_EQ(at(450, 505), logBox);  // 2 px high
  for (int y = 507; y < 518; y++)
    for (int x = 40; x < 860; x += 2) ASSERT_EQ(at(x, y), bg) << x << "," << y;
  // Fifteen lines would put the box's top below its bottom: nothing is drawn for it.
  v.reason = reason + "\n15";
  draw(v, 1);
  EXPECT_EQ(at(450, 505), bg);
}

// 100 lines: the box opens at the end with the thumb at the bottom; the
// wheel, the keys and the bar follow where it stands, and a screen reader
// is told the lines shown.
TEST_F(Screens, TheFailureBoxScrollsOverAllTheOutput) {
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(failAfter(100), k);
    const std::vector<std::string> end = describedLines(a->description);
    EXPECT_TRUE(shows("out 84", 52, 232, 12, mono, dim));
    EXPECT_TRUE(shows("out 99", 52, 232 + 16.5 * 15, 12, mono, dim));
    EXPECT_EQ(at(barX, 230), panel) << "the track";
    EXPECT_EQ(at(barX, 496), thumb);
    ASSERT_EQ(a->nextHits.size(), 5u);  // the box, Back, Open the log, Remove…, Try again
    const Hit box = a->nextHits[0];
    EXPECT_EQ(box.r, (Box{36, 220, 828, 286}.area()));
    ASSERT_TRUE(box.scroll);
    EXPECT_FALSE(box.fn);
    const std::pair<Scroll, std::string> asks[] = {
        {{Scroll::By::kLines, -3}, "scrollOutput 81"}, {{Scroll::By::kLines, 3}, "scrollOutput end"},
        {{Scroll::By::kPages, -1}, "scrollOutput 69"}, {{Scroll::By::kEnds, -1}, "scrollOutput 0"},
        {{Scroll::By::kEnds, 1}, "scrollOutput end"},
    };
    for (const auto& [s, call] : asks) {
      acts.calls.clear();
      box.scroll(s);
      EXPECT_EQ(acts.calls, std::vector<std::string>{call});
    }
    ASSERT_EQ(end.size(), 11u);
    EXPECT_EQ(end[5].substr(0, 22), "output = out 84\nout 85");
    EXPECT_TRUE(end[5].ends_with("out 99 [focusable]"));

    draw(failAfter(100, 0), k);
    const std::vector<std::string> top = describedLines(a->description);
    EXPECT_TRUE(shows("out 0", 52, 232, 12, mono, dim));
    EXPECT_TRUE(shows("out 15", 52, 232 + 16.5 * 15, 12, mono, dim));
    EXPECT_EQ(at(barX, 230), thumb);
    EXPECT_EQ(at(barX, 496), panel);
    acts.calls.clear();
    a->nextHits[0].scroll({Scroll::By::kPages, 1});
    EXPECT_EQ(acts.calls, std::vector<std::string>{"scrollOutput 15"}) << "a page keeps a line of the last";
    std::string told = "output = out 0";
    for (int i = 1; i < 16; i++) told += "\nout " + std::to_string(i);
    EXPECT_EQ(top[5], told + " [focusable]");
  }
}

TEST_F(Screens, FirstErrorTakesTheBoxToTheFirstErrorLine) {
  struct Case {
    const char* name;
    int lines;
    std::optional<int64_t> error;
    std::string call;  // empty: the button is disabled
  } cases[] = {
      {"an error line early on", 100, 40, "scrollOutput 40"},
      {"one among the last lines: the end", 100, 95, "scrollOutput end"},
      {"no error line", 100, std::nullopt, ""},
      {"all lines in the box", 10, 3, "scrollOutput end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw(failAfter(c.lines, {}, c.error));
    const Box b = fail::kFirstError;
    EXPECT_TRUE(shows("First error", b.x + (b.w - a->width("First error", 15, regular)) / 2, b.y + 10.625, 15,
                      regular, c.call.empty() ? dim : ink));
    auto button = std::find_if(a->nextHits.begin(), a->nextHits.end(), [&](const Hit& h) { return h.r == b.area(); });
    ASSERT_EQ(button != a->nextHits.end(), !c.call.empty());
    EXPECT_EQ(centre(b), c.call.empty() ? panel : edge);
    if (c.call.empty()) continue;
    acts.calls.clear();
    button->fn();
    EXPECT_EQ(acts.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(button - a->nextHits.begin(), c.lines > 16 ? 3 : 2) << "after Open the log, before Try again";
  }
}

// A compiler's line too long for the box keeps its start, where the file,
// the line and "error:" are, and ends in "…".
TEST_F(Screens, ALongLineIsCutAtItsEnd) {
  const std::string error = "/home/recomp/SDL/src/SDL.c:304:9: error: 'SDL_MainThreadID' undeclared (first use in "
                            "this function); did you mean 'SDL_GetMainThreadID'? " + std::string(80, 'x');
  View v = fail(true);
  v.output.lines = {"before", error};
  v.output.end = 2;
  for (double k : scales) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    draw(v, k);
    const std::string shown = a->fitEnd(error, 12, mono, 796);
    ASSERT_TRUE(shown.starts_with("/home/recomp/SDL/src/SDL.c:304:9: error: 'SDL_MainThreadID' undeclared"));
    ASSERT_TRUE(shown.ends_with("\u2026"));
    EXPECT_EQ(describedLines(a->description)[5], "output = before\n" + error) << "told whole";
    EXPECT_TRUE(shows(shown, 52, 220 + 12 + 16.5, 12, mono, dim));
  }
}

// A row at the foot with no room left: the buttons whose labels are short
// give theirs to one whose label is longer than its box, which then draws
// it at its full size; all stay between the margins, kRowGap apart.
TEST_F(Screens, AFullRowGivesTheRoomOfShortLabelsToALongOne) {
  const std::string longer = "Remove everything…";
  const std::vector<Box> row = ui::row(*a,
                                       {{fail::kBack, "Back"},
                                        {fail::kOpenLog, "Open the log"},
                                        {fail::kFirstError, "First error"},
                                        {fail::kRemove, longer}},
                                       {fail::kTryAgain, "Try again", true});
  ASSERT_EQ(row.size(), 5u);
  EXPECT_GE(row[3].w + 0.01, buttonNeed(*a, fail::kRemove, longer, false)) << "the long label at its full size";
  EXPECT_LT(row[0].w, fail::kBack.w) << "Back gave some of its room";
  EXPECT_GE(row[0].w + 0.01, buttonNeed(*a, fail::kBack, "Back", false));
  EXPECT_EQ(row[0].x, 36);
  for (size_t i = 1; i < row.size(); i++) EXPECT_NEAR(row[i].x, row[i - 1].x + row[i - 1].w + kRowGap, 0.01) << i;
  EXPECT_NEAR(row[4].x + row[4].w, 864, 0.01);
}

}  // namespace
}  // namespace recomp::ui
