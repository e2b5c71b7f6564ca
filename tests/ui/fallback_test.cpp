// SPDX-License-Identifier: MIT
// Characters beyond the embedded faces come from the system's fonts. The
// tests that use the system's fonts need one with Chinese, Japanese and
// Korean glyphs (scripts/setup.sh installs one; under Wine the host's fonts
// are the prefix's).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "kittest.h"
#include "ui/fallback.h"
#include "ui/scripts.h"

namespace {

using namespace recomp;
using namespace recomp::ui;

// What a finder was asked.
struct Asked {
  int finds = 0, opens = 0;
};

// The system's fonts, with the questions counted.
class Counting : public FontFinder {
 public:
  explicit Counting(Asked& asked) : asked_(asked) {}
  std::vector<FontFile> find(char32_t cp, FontKind kind) override {
    asked_.finds++;
    return system_->find(cp, kind);
  }
  Error open(const std::string& path, std::unique_ptr<FontBytes>& out) override {
    asked_.opens++;
    return system_->open(path, out);
  }

 private:
  Asked& asked_;
  std::unique_ptr<FontFinder> system_ = systemFonts();
};

constexpr FontKind kinds[] = {regular, bold, mono};

TEST(Fallbacks, FindAFontForEachScriptOnce) {
  Asked asked;
  Fallbacks fallbacks(std::make_unique<Counting>(asked));
  const char32_t chars[] = {0xAC00, 0x3042, 0x30B2, 0x6E38, 0x0E01};  // Hangul, Hiragana, Katakana, Han, Thai
  for (FontKind kind : kinds) {
    for (char32_t cp : chars) {
      SCOPED_TRACE(testing::Message() << base::strf("U+%04X", unsigned(cp)) << ", " << kind);
      const FontSource* f = fallbacks.font(cp, kind);
      ASSERT_NE(f, nullptr);
      EXPECT_NE(stbtt_FindGlyphIndex(&f->info, int(cp)), 0);
    }
  }
  const int finds = asked.finds, opens = asked.opens;
  EXPECT_EQ(size_t(opens), fallbacks.opened());
  // Asked again, and for another Hangul syllable: the fonts found before
  // answer, and the system is asked nothing more.
  for (FontKind kind : kinds) {
    const FontSource* hangul = fallbacks.font(0xAC00, kind);
    EXPECT_EQ(fallbacks.font(0xD7A3, kind), hangul);
  }
  EXPECT_EQ(asked.finds, finds);
  EXPECT_EQ(asked.opens, opens);
}

TEST(Scripts, NameTheBlocks) {
  struct Case {
    char32_t cp;
    const char* name;
  } cases[] = {{'A', "Latin"},          {0x0416, "Cyrillic"}, {0x05D0, "Hebrew"},   {0x0627, "Arabic"},
               {0x0915, "Devanagari"},  {0x0E01, "Thai"},     {0x3042, "Hiragana"}, {0x30A2, "Katakana"},
               {0x4E00, "Han"},         {0x9FFF, "Han"},      {0xAC00, "Hangul"},   {0xD7A3, "Hangul"},
               {0x20000, "Han"},        {0x1F600, "Symbols and emoji"}, {0x10FFFF, "Private use"}};
  for (const Case& c : cases) EXPECT_STREQ(scriptOf(c.cp).name, c.name) << base::strf("U+%04X", unsigned(c.cp));
}

}  // namespace
