// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kittest.h"
#include "ui/fonts.h"

namespace {

using namespace recomp;
using namespace recomp::ui;

void put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
uint32_t get32(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A font collection (.ttc) of the embedded regular and mono faces: each
// font's tables moved behind the header, their offsets counted from the
// collection's start, as in the collections the systems ship.
std::vector<unsigned char> collection() {
  const FontSource* fonts[] = {&testFonts()[0], &testFonts()[2]};
  std::vector<unsigned char> b(20, 0);
  put32(b, 0, 0x74746366);  // "ttcf"
  put32(b, 4, 0x00010000);
  put32(b, 8, 2);
  for (size_t i = 0; i < 2; i++) {
    const size_t base = b.size();
    put32(b, 12 + 4 * i, uint32_t(base));
    b.insert(b.end(), fonts[i]->data, fonts[i]->data + fonts[i]->size);
    const size_t tables = size_t(b[base + 4]) << 8 | b[base + 5];
    for (size_t t = 0; t < tables; t++) put32(b, base + 12 + 16 * t + 8, get32(b, base + 12 + 16 * t + 8) + uint32_t(base));
    while (b.size() % 4) b.push_back(0);
  }
  return b;
}

TEST(Fonts, ParsesEachFontOfACollection) {
  const std::vector<unsigned char> ttc = collection();
  FontSource first, second, none;
  ASSERT_OK(parseFont(ttc.data(), ttc.size(), "ttc", first, 0));
  ASSERT_OK(parseFont(ttc.data(), ttc.size(), "ttc", second, 1));
  EXPECT_EQ(first.info.numGlyphs, testFonts()[0].info.numGlyphs);
  EXPECT_EQ(second.info.numGlyphs, testFonts()[2].info.numGlyphs);
  EXPECT_EQ(stbtt_FindGlyphIndex(&second.info, 'A'), stbtt_FindGlyphIndex(&testFonts()[2].info, 'A'));
  EXPECT_TRUE(bool(parseFont(ttc.data(), ttc.size(), "ttc", none, 2)));
  // A plain font has no second font.
  EXPECT_TRUE(bool(parseFont(testFonts()[0].data, testFonts()[0].size, "ttf", none, 1)));
}

TEST(Fonts, RefusesAFileCutShort) {
  const FontSource& f = testFonts()[0];
  const std::vector<unsigned char> bytes(f.data, f.data + f.size);
  size_t end = 0;  // where the table that ends last ends
  for (size_t t = 0; t < (size_t(bytes[4]) << 8 | bytes[5]); t++)
    end = std::max(end, size_t(get32(bytes, 12 + 16 * t + 8)) + get32(bytes, 12 + 16 * t + 12));
  FontSource out;
  EXPECT_OK(parseFont(f.data, end, "whole", out));
  EXPECT_TRUE(bool(parseFont(f.data, end - 1, "cut in its last table", out)));
  EXPECT_TRUE(bool(parseFont(f.data, 11, "cut in its header", out)));
  const std::vector<unsigned char> ttc = collection();
  EXPECT_TRUE(bool(parseFont(ttc.data(), 14, "cut in the collection's header", out, 1)));
}

}  // namespace
