// SPDX-License-Identifier: MIT
#include "ui/palette.h"

#include <gtest/gtest.h>

#include "kittest.h"

namespace {

using namespace recomp::ui;

TEST(Palette, Accent) {
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {"#d4572a", {212, 87, 42, 255}}, {"d4572a", {212, 87, 42, 255}},   {"", kDefaultAccent},
      {"#d4572g", kDefaultAccent},      {"##d4572a", kDefaultAccent},       {"#ff112233", {17, 34, 51, 255}},
      {"#fff", {0, 15, 255, 255}},     {"#1ff112233", kDefaultAccent},     {"#-12", kDefaultAccent},
      {"#0x12", kDefaultAccent},        {"#00000000ff", {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    Color got = kDefaultAccent;
    parseAccent(c.text, got);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

}  // namespace
