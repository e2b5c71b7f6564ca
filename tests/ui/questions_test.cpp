// SPDX-License-Identifier: MIT
// The questions as drawn: below the header, in place of the screen they
// are asked over; both answers where the layout puts them, the default on
// the right in the accent; Escape for the answer that changes nothing; the
// question told to screen readers as an alert, with both buttons; and the
// focus on the default answer once the keyboard is in use. The start
// screen's room beside "Where to build it", in the warn colour when short.
#include "ui/questions.h"

#include <gtest/gtest.h>

#include "kittest.h"

namespace recomp::ui {
namespace {

using layout::Box;
namespace ask = layout::ask;

const double scales[] = {1, 1.25, 2};

// The answers given, in order.
struct Answers : NoActions {
  std::vector<bool> given;
  void answer(bool yes) override { given.push_back(yes); }
};

View asking(Ask which) {
  View v;
  v.screen = which == Ask::kClose ? Screen::kWork : Screen::kStart;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  v.msg = "a message the question hides";
  v.ask = which;
  v.question = which == Ask::kClose ? "A build is running. Stop it and close?"
                                    : "The build needs about 3.0 GB and 1.2 GB is free on D:. Build anyway?";
  return v;
}

class Questions : public KitTest {
 protected:
  Answers acts;
  void draw(const View& v, double k = 1) {
    setScale(k);
    img.resize(int(LW * k), int(LH * k));
    a->beginFrame(in);
    drawFrame(*a, img, v, acts);
  }
  Color centre(const Box& b) const { return at(b.x + b.w / 2, b.y + 4); }
};

TEST_F(Questions, BothAnswersTheDefaultOnTheRight) {
  struct Case {
    Ask ask;
    std::vector<std::string> described;
    bool escapeSays;  // the answer Escape gives
  } cases[] = {
      {Ask::kClose,
       {"alert A build is running. Stop it and close?",
        "text Closing stops the setup. Finished steps are kept: building again carries on.",
        "button Stop and close [focusable]", "button Keep building [focusable]"},
       false},
      {Ask::kRoom,
       {"alert The build needs about 3.0 GB and 1.2 GB is free on D:. Build anyway?", "button Back [focusable]",
        "button Build anyway [focusable]"},
       false},
  };
  for (const Case& c : cases) {
    for (double k : scales) {
      SCOPED_TRACE(testing::Message() << int(c.ask) << ", k " << k);
      pointAt(-100, -100);
      draw(asking(c.ask), k);
      std::vector<std::string> lines = describedLines(a->description);
      ASSERT_GE(lines.size(), 3u);
      lines.erase(lines.begin(), lines.begin() + 3);  // the header
      EXPECT_EQ(lines, c.described) << "the screen below and its message are not drawn";
      EXPECT_EQ(a->description.page, kQuestionPage + int(c.ask));
      ASSERT_EQ(a->nextHits.size(), 2u);
      EXPECT_EQ(a->nextHits[0].r, ask::kLeft.area());
      EXPECT_EQ(a->nextHits[1].r, ask::kRight.area());
      EXPECT_EQ(centre(ask::kLeft), edge);
      EXPECT_EQ(centre(ask::kRight), a->accent) << "the default";
      acts.given.clear();
      a->nextHits[0].fn();
      a->nextHits[1].fn();
      const bool closing = c.ask == Ask::kClose;
      EXPECT_EQ(acts.given, (std::vector<bool>{closing, !closing})) << "Stop and close and Build anyway say yes";
      ASSERT_TRUE(a->nextEscape);
      acts.given.clear();
      a->nextHits[*a->nextEscape].fn();
      EXPECT_EQ(acts.given, std::vector<bool>{c.escapeSays}) << "Escape changes nothing";
    }
  }
}

TEST_F(Questions, TheKeyboardsFocusGoesToTheDefault) {
  draw(asking(Ask::kClose));
  EXPECT_FALSE(a->focus) << "no ring yet: a mouse user's frame is as it was";
  a->ring = true;
  a->focus = layout::work::kCancel.area();  // where the work screen had it
  draw(asking(Ask::kClose));
  EXPECT_EQ(a->focus, ask::kRight.area());
  EXPECT_EQ(describedLines(a->description).back(), "button Keep building [focusable focused]");
  EXPECT_EQ(at(ask::kRight.x - 3, ask::kRight.y + 20), a->accent) << "the ring";
  a->focus = ask::kLeft.area();  // Tab moved it
  draw(asking(Ask::kClose));
  EXPECT_EQ(a->focus, ask::kLeft.area()) << "it stays where the user put it";
  View v = asking(Ask::kRoom);
  v.newTag = "v0.2.0";
  draw(v);
  ASSERT_EQ(a->nextHits.size(), 3u);
  a->focus = a->nextHits[0].r;  // the header's release button
  draw(v);
  EXPECT_EQ(a->focus, a->nextHits[0].r);
}

TEST_F(Questions, TheRoomBesideWhereToBuildIt) {
  for (const bool short_ : {false, true}) {
    SCOPED_TRACE(short_ ? "short" : "enough");
    View v = asking(Ask::kNone);
    v.ask = Ask::kNone;
    v.msg.clear();
    v.gameValid = true;
    v.buildFolder = "/home/me/recomp/dravenhold-recomp";
    v.room = short_ ? "Only 1.2 GB free: the build needs about 3.0 GB" : "41.2 GB free";
    v.roomShort = short_;
    for (double k : scales) {
      draw(v, k);
      const std::vector<std::string> lines = describedLines(a->description);
      const auto heading = std::find(lines.begin(), lines.end(), "group Where to build it");
      ASSERT_NE(heading, lines.end());
      ASSERT_NE(heading + 1, lines.end());
      EXPECT_EQ(heading[1], "  text " + v.room) << "read right after the heading";
      // Right-aligned with the Change… button, in the warn colour when short.
      const double w = a->width(v.room, 13, regular);
      int colour = 0;
      for (double x = 844 - w; x < 844; x += 0.5) {
        for (double y = 270; y < 286; y += 0.5) colour += at(x, y) == (short_ ? warn : dim);
      }
      EXPECT_GT(colour, 10) << "k " << k;
    }
  }
}

}  // namespace
}  // namespace recomp::ui
