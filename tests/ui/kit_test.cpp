// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "base/text.h"
#include "ui/kit.h"
#include "ui/text.h"
#include "kittest.h"

namespace {

using namespace recomp;
using namespace recomp::ui;
using recomp::base::fromRunes;
using recomp::base::toRunes;

using KitT = KitTest;

TEST(Lighten, AddsToEachChannelAndClamps) {
  struct Case {
    Color c;
    int d;
    Color want;
  } cases[] = {
      {edge, 24, {0x42, 0x49, 0x5a, 255}},
      {{0xd0, 0x34, 0x2c, 255}, 24, {0xe8, 0x4c, 0x44, 255}},
      {{0xd0, 0x34, 0x2c, 255}, 50, {0xff, 0x66, 0x5e, 255}},
      {{0xf0, 0xf0, 0xf0, 255}, 24, {0xff, 0xff, 0xff, 255}},
      {{0x10, 0x80, 0xff, 7}, -32, {0x00, 0x60, 0xdf, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(lighten(c.c, c.d), c.want) << c.c << " + " << c.d;
}

TEST(ButtonArea, TruncatesTowardZeroAndOrdersCorners) {
  EXPECT_EQ(buttonArea(600.5, 10.9, 243.4, 30).maxX, 843);  // ends at 843.9
  const IRect r = buttonArea(10.7, 20.2, -5.5, -10);
  EXPECT_EQ(r.minX, 5);
  EXPECT_EQ(r.maxX, 10);
  EXPECT_EQ(r.minY, 10);
  EXPECT_EQ(r.maxY, 20);
}

TEST(LogicalCursor, TruncatesTwice) {
  struct Case {
    double x, k;
    int64_t want;
  } cases[] = {{843, 1.25, 674}, {843.99, 1.25, 674}, {842.9, 1.25, 673}, {99.9, 1, 99}, {201, 2, 100}, {-0.5, 1, 0}};
  for (const Case& c : cases) {
    Input in;
    in.cursorX = c.x;
    in.cursorY = c.x;
    EXPECT_EQ(logicalCursor(in, c.k).first, c.want) << c.x << " at k " << c.k;
    EXPECT_EQ(logicalCursor(in, c.k).second, c.want);
  }
}

TEST_F(KitT, FacesAreKeyedByQuarterDevicePixels) {
  a->k = 1.25;
  Face& f = a->face(13, mono);
  EXPECT_DOUBLE_EQ(f.size(), 16.25);
  EXPECT_EQ(a->faces.count({65, mono}), 1u);
  EXPECT_EQ(&a->face(13.1, mono), &f);  // 65.5 quarter pixels: the same key
  EXPECT_NE(&a->face(13, regular), &f);
  a->k = 1;
  EXPECT_NE(&a->face(13, mono), &f);
  EXPECT_EQ(a->faces.count({52, mono}), 1u);
  EXPECT_EQ(a->faces.size(), 3u);
}

TEST_F(KitT, WidthIsTheDeviceAdvanceOverK) {
  for (double k : {1.0, 1.25, 2.0}) {
    a->k = k;
    const double w = a->width("Build my recomp", 18, bold);
    EXPECT_DOUBLE_EQ(w, a->face(18, bold).advance("Build my recomp") / k);
    EXPECT_NEAR(w, 140, 20);  // about 7.8 px per character at 18 px
  }
  a->k = 1;
  EXPECT_EQ(a->width("", 15, regular), 0);
  // Kerning pulls "AV" together.
  EXPECT_LT(a->width("AV", 28, regular), a->width("A", 28, regular) + a->width("V", 28, regular) - 0.5);
}

TEST_F(KitT, Wrap) {
  a->k = 1;
  auto W = [&](const std::string& s) { return a->width(s, 15, regular); };
  struct Case {
    std::string s;
    double w;
    std::vector<std::string> want;
  } cases[] = {
      {"", 500, {""}},
      {"first\n\nsecond", 500, {"first", "", "second"}},
      {"   alpha    beta   ", 500, {"alpha beta"}},
      {"alpha\tbeta\r\ngamma\u00a0delta", 500, {"alpha beta", "gamma delta"}},
      {"one two three", W("one two three"), {"one two three"}},  // exactly as wide fits
      {"one two three", W("one two three") - 0.01, {"one two", "three"}},
      {"a enormouslylongword b", W("a enormously"), {"a", "enormouslylongword", "b"}},
      {"\n", 500, {"", ""}},
      {"   ", 500, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(a->wrap(c.s, 15, regular, c.w), c.want) << "wrap of \"" << c.s << "\"";
}

TEST_F(KitT, Fit) {
  a->k = 1;
  const std::string abc = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 code points
  auto W = [&](const std::string& s) { return a->width(s, 12, mono); };
  std::string hundred;
  for (int i = 0; i < 100; i++) hundred += char('a' + i % 26);
  struct Case {
    std::string s;
    double w;
    std::string want;
  } cases[] = {
      {"short", 1000, "short"},
      {"", 0, ""},
      {"123456789", 1, "123456789"},             // under 10 code points: never cut
      {"0123456789", 1, "01 \u2026 89"},         // cut once, returned even if still too wide
      {"\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00df", 1, "\u00e4\u00f6 \u2026 \u00fc\u00df"},
      {"\u65e5\u672c\u8a9e\u306e\u6587\u5b57\u5217\u3067\u3059\u3088", 1, "\u65e5\u672c \u2026 \u3059\u3088"},
      {hundred, W(hundred) - 1, hundred.substr(0, 25) + " \u2026 " + hundred.substr(75)},
      // Each pass takes one code point off n; ends shrink every second pass.
      {abc, W("abcdefg \u2026 789ABCD"), "abcdefg \u2026 789ABCD"},
      {abc, W("abcdefg \u2026 789ABCD") - 0.01, "abcdef \u2026 89ABCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(a->fit(c.s, 12, mono, c.w), c.want) << "fit of \"" << c.s << "\" to " << c.w;
}

// Cut at the end: the longest start that fits with "…" after it, whole
// characters only, at every scale.
TEST_F(KitT, FitEnd) {
  const std::string umlauts = "\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc";
  const std::string line = "src/SDL.c:304:9: error: 'SDL_MainThreadID' undeclared (first use in this function)";
  for (double k : {1.0, 1.25, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    a->k = k;
    auto W = [&](const std::string& s) { return a->width(s, 12, mono); };
    struct Case {
      std::string s;
      double w;
      std::string want;
    } cases[] = {
        {"short", 1000, "short"},
        {"", 0, ""},
        {"0123456789", W("0123456789"), "0123456789"},
        {"0123456789", W("0123\u2026"), "0123\u2026"},
        {"0123456789", W("0123\u2026") - 0.01, "012\u2026"},
        {umlauts, W("\u00e4\u00f6\u2026"), "\u00e4\u00f6\u2026"},
        {"0123456789", 1, "\u2026"},  // no room at all: the ellipsis alone
    };
    for (const Case& c : cases) EXPECT_EQ(a->fitEnd(c.s, 12, mono, c.w), c.want) << c.s << " to " << c.w;
    for (double w = 40; w < W(line); w += 37) {
      const std::string cut = a->fitEnd(line, 12, mono, w);
      ASSERT_TRUE(cut.ends_with("\u2026")) << w;
      const std::string start = cut.substr(0, cut.size() - 3);
      EXPECT_TRUE(line.starts_with(start)) << w;
      EXPECT_LE(W(cut), w);
      EXPECT_GT(W(line.substr(0, start.size() + 1) + "\u2026"), w) << "one more character would fit at " << w;
    }
  }
}

// The cut is the one that taking a code point off each end at a time, and
// measuring each, would find: the most of each end that fits. Compared
// with that search itself, over texts with kerning, two-byte and
// fallback characters, and widths from none to all.
TEST_F(KitT, FitFindsWhatMeasuringEachCutWouldFind) {
  a->k = 1.25;
  auto byEachCut = [&](const std::string& s, double size, FontKind kind, double w) {
    const std::u32string runes = toRunes(s);
    size_t n = runes.size() / 2;
    std::string cur(s);
    while (n > 4 && a->width(cur, size, kind) > w) {
      const size_t keep = n / 2;
      cur = fromRunes(std::u32string_view(runes).substr(0, keep)) + " \u2026 " +
            fromRunes(std::u32string_view(runes).substr(runes.size() - keep));
      n--;
    }
    return cur;
  };
  const std::string texts[] = {
      "AVAVAVAV To Ta Wa Yo LT.AV,AV WAVE TAVERN Vy Ty Fo P. AV AV AV AV AVAVAVAV",
      "/home/someone/Games/SteamLibrary/steamapps/common/Dravenhold/System/Dravenhold.exe",
      "\u00e4\u00f6\u00fc\u00df \u00c4\u00d6\u00dc caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u00e5ngstr\u00f6m fa\u00e7ade",
      "C:\\Games\\\u65e5\u672c\u8a9e\u306e\u30d5\u30a9\u30eb\u30c0\\\ud55c\uad6d\uc5b4\\recomp",
  };
  for (const std::string& s : texts)
    for (FontKind kind : {regular, bold, mono})
      for (double w = 0; w < 700; w += 23) EXPECT_EQ(a->fit(s, 13, kind, w), byEachCut(s, 13, kind, w)) << s << " to " << w;
}

// A megabyte of text (a state file's value, a setup's line) is cut as
// quickly as a line: the ends that fit, around the middle mark.
TEST_F(KitT, FitCutsAMegabyte) {
  a->k = 1;
  std::string s = "/start";
  while (s.size() < (1u << 20)) s += "/folder" + std::to_string(s.size());
  s += "/end";
  const std::string out = a->fit(s, 13, mono, 600);
  EXPECT_LE(a->width(out, 13, mono), 600);
  EXPECT_GT(a->width(out, 13, mono), 550);
  const size_t mark = out.find(" \u2026 ");
  ASSERT_NE(mark, std::string::npos);
  EXPECT_EQ(s.rfind(out.substr(0, mark), 0), 0u);
  EXPECT_TRUE(s.size() >= out.size() - mark - 5 && s.substr(s.size() - (out.size() - mark - 5)) == out.substr(mark + 5));
}

TEST_F(KitT, RoundMakesPillsAndCapsTheRadius) {
  a->k = 1;
  img.resize(60, 40);
  img.fill(bg);
  a->round(img, 10, 10, 40, 14, 20, good);  // r becomes 7: semicircular ends
  EXPECT_EQ(unpack(img.at(10, 10)), bg);    // corner outside the end cap
  EXPECT_EQ(unpack(img.at(10, 16)), good);  // leftmost column at the centre row
  EXPECT_EQ(unpack(img.at(30, 10)), good);  // straight top edge
  EXPECT_EQ(unpack(img.at(49, 23)), bg);
  img.fill(bg);
  a->round(img, 10, 10, 6, 14, 7, good);  // narrower than 2r: r = 3
  EXPECT_EQ(unpack(img.at(12, 16)), good);
  EXPECT_EQ(unpack(img.at(10, 10)), bg);
  EXPECT_EQ(unpack(img.at(12, 10)), good);  // flat middle part of the top edge (y 10 to 13 straight between caps)
  img.fill(bg);
  a->round(img, 10, 10, 40, -4, 8, good);  // negative height: nothing
  a->round(img, 10, 10, 0, 14, 8, good);
  for (uint32_t p : img.px) ASSERT_EQ(unpack(p), bg);
}

TEST_F(KitT, ButtonLabelSizeFollowsItsHeight) {
  struct Case {
    double h;
    bool primary;
    std::pair<int64_t, FontKind> key;
  } cases[] = {{54, true, {72, bold}}, {50, false, {72, regular}}, {40, false, {60, regular}},
               {30, true, {60, bold}}, {49.9, false, {60, regular}}};
  img.resize(LW, LH);
  a->k = 1;
  for (const Case& c : cases) {
    a->faces.clear();
    a->button(img, 100, 100, 200, c.h, "Label", c.primary, false, [] {});
    ASSERT_EQ(a->faces.size(), 1u);
    EXPECT_EQ(a->faces.begin()->first, c.key) << "height " << c.h;
  }
}

// The brightest pixel inside a box: where a label is fully covered, its colour.
Color brightest(const Image& img, int x0, int y0, int x1, int y1) {
  uint32_t best = 0;
  int bestSum = -1;
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      Color c = unpack(img.at(x, y));
      if (c.r + c.g + c.b > bestSum) bestSum = c.r + c.g + c.b, best = img.at(x, y);
    }
  }
  return unpack(best);
}

TEST_F(KitT, ButtonLooksAndHits) {
  const Color white{255, 255, 255, 255};
  struct Case {
    bool primary, on, over;
    Color fill, label;
  } cases[] = {
      {false, true, false, edge, ink},
      {false, true, true, lighten(edge, 24), ink},
      {true, true, false, a->accent, white},
      {true, true, true, lighten(a->accent, 24), white},
      {true, false, true, panel, dim},
      {false, false, false, panel, dim},
  };
  for (double k : {1.0, 1.25, 2.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "k " << k << " primary " << c.primary << " on " << c.on << " over "
                                      << c.over);
      pointAt(c.over ? 300 : 500, 120);
      setScale(k);
      img.resize(int(LW * k), int(LH * k));
      img.fill(bg);
      a->beginFrame(in);
      int ran = 0;
      a->button(img, 200, 100, 200.6, 40, "Go", c.primary, c.on, [&] { ran++; });
      EXPECT_EQ(at(210, 105), c.fill);
      EXPECT_EQ(at(199, 120), bg);
      EXPECT_EQ(brightest(img, int(280 * k), int(105 * k), int(320 * k), int(135 * k)), c.label);
      EXPECT_EQ(a->hover, c.on && c.over);
      if (!c.on) {
        EXPECT_TRUE(a->nextHits.empty());
        continue;
      }
      ASSERT_EQ(a->nextHits.size(), 1u);
      const IRect r = a->nextHits[0].r;
      EXPECT_EQ(r.minX, 200);
      EXPECT_EQ(r.minY, 100);
      EXPECT_EQ(r.maxX, 400);
      EXPECT_EQ(r.maxY, 140);
      a->nextHits[0].fn();
      EXPECT_EQ(ran, 1);
    }
  }
}

TEST_F(KitT, CardIsAPanelWithALabel) {
  a->k = 1;
  img.resize(LW, LH);
  img.fill(bg);
  a->card(img, 120, 100, "Your game");  // drawn in capitals
  EXPECT_EQ(at(36, 160), panel);
  EXPECT_EQ(at(863, 160), panel);
  EXPECT_EQ(at(35, 160), bg);
  EXPECT_EQ(at(864, 160), bg);
  EXPECT_EQ(at(36, 120), bg);  // rounded corner
  EXPECT_EQ(at(450, 120), panel);
  EXPECT_EQ(at(450, 219), panel);
  EXPECT_EQ(at(450, 220), bg);
  // The label's ink stays in the top-left corner, in dim.
  EXPECT_EQ(brightest(img, 56, 136, 150, 152), dim);
  EXPECT_EQ(brightest(img, 200, 130, 860, 215), panel);
}

}  // namespace
