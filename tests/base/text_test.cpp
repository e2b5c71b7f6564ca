// SPDX-License-Identifier: MIT
#include "base/text.h"

#include <gtest/gtest.h>

using namespace recomp;
using namespace recomp::base;

// A broken sequence yields one U+FFFD per byte, not one for the whole: the truncated "\xE2\x82"
// gives two, and "\xF4\x90\x80\x80", which lies beyond U+10FFFF, gives four.
TEST(Text, DecodeRuneConsumesEachInvalidByteOnce) {
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"a\xC3\xA9", U"a\u00e9"},
      {"\xE2\x82", U"\ufffd\ufffd"},            // truncated
      {"\xE0\x80\x80", U"\ufffd\ufffd\ufffd"},  // overlong
      {"\xED\xA0\x80", U"\ufffd\ufffd\ufffd"},  // surrogate
      {"\xF4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
      {"\xF0\x9F\x98\x80!", U"\U0001F600!"},
      {"\xFF", U"\ufffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(toRunes(c.in), c.want) << c.in;
}

TEST(Text, TrimSpaceUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace(" \t\u00a0x y\u2003\r\n"), "x y");
  EXPECT_EQ(trimSpace("\u200b x"), "\u200b x");  // a zero-width space is not white space
  EXPECT_EQ(trimSpace("   "), "");
}

TEST(Text, CaseMapping) {
  EXPECT_EQ(upperFirst("\u00e9chec total"), "\u00c9chec total");
  EXPECT_EQ(upperFirst("missing tools"), "Missing tools");
  EXPECT_EQ(upperFirst(""), "");
  // An invalid first byte is kept as it is, neither replaced by U+FFFD nor skipped to reach the
  // "x".
  EXPECT_EQ(upperFirst("\xFFx"), "\xFFx");
  EXPECT_EQ(toLower("GAME.EXE \u00dcBER \u0416"), "game.exe \u00fcber \u0436");
}

// Fractions are cut, not rounded, so 59.9 stays "59s". Once a larger unit appears the smaller ones
// are written even when zero: 8100 is 2 * 3600 + 15 * 60, hence "2h15m0s".
TEST(Text, DurationText) {
  struct Case {
    double s;
    const char* want;
  } cases[] = {{0.4, "0s"}, {45, "45s"}, {59.9, "59s"}, {60, "1m0s"}, {120, "2m0s"},
               {754, "12m34s"}, {3605, "1h0m5s"}, {3725, "1h2m5s"}, {8100, "2h15m0s"}};
  for (const Case& c : cases) EXPECT_EQ(durationText(c.s), c.want) << c.s;
}

TEST(Text, SplitAndReplace) {
  EXPECT_EQ(splitString("a||b", "|"), (std::vector<std::string>{"a", "", "b"}));
  // Empty input still gives one empty field, not an empty list.
  EXPECT_EQ(splitString("", "|"), (std::vector<std::string>{""}));
  EXPECT_EQ(replaceAll("D:\\\\Steam\\\\Lib", "\\\\", "\\"), "D:\\Steam\\Lib");
}
