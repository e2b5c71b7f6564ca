// SPDX-License-Identifier: MIT
// Characters beyond the embedded faces come from the system's fonts. The
// tests that use the system's fonts need one with Chinese, Japanese and
// Korean glyphs (scripts/setup.sh installs one; under Wine the host's fonts
// are the prefix's).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "kittest.h"
#include "ui/fallback.h"
#include "ui/scripts.h"
#include "ui/text.h"

namespace {

using namespace recomp;
using namespace recomp::ui;
using base::toRunes;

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

// One font held in memory, named for every character it has.
class OneFont : public FontFinder {
 public:
  explicit OneFont(const FontSource& f) : f_(f) {}
  std::vector<FontFile> find(char32_t cp, FontKind) override {
    if (stbtt_FindGlyphIndex(&f_.info, int(cp)) == 0) return {};
    return {{"in memory", 0}};
  }
  Error open(const std::string&, std::unique_ptr<FontBytes>& out) override {
    out = std::make_unique<FontBytes>();
    out->data = f_.data;
    out->size = f_.size;
    return {};
  }

 private:
  const FontSource& f_;
};

// A system without a font for anything.
class NoFonts : public FontFinder {
 public:
  std::vector<FontFile> find(char32_t, FontKind) override { return {}; }
  Error open(const std::string& path, std::unique_ptr<FontBytes>&) override { return Error::of("no " + path); }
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

using Fallback = KitTest;

// Every character of s, white space aside, has a glyph.
void expectGlyphs(Face& f, const std::string& s) {
  for (char32_t cp : toRunes(s)) {
    if (!base::isSpaceRune(cp)) {
      EXPECT_NE(f.glyph(cp), 0) << base::strf("U+%04X", unsigned(cp));
    }
  }
}

TEST_F(Fallback, EveryScriptHasItsGlyphsAndIsAsWideAsDrawn) {
  struct Case {
    const char* name;
    std::string s;
  } cases[] = {
      {"Japanese", "\u30b2\u30fc\u30e0\u306e\u4fdd\u5b58\u30d5\u30a9\u30eb\u30c0"},      // ゲームの保存フォルダ
      {"Simplified Chinese", "\u6e38\u620f\u6587\u4ef6\u5939\u548c\u6784\u5efa\u76ee\u5f55"},  // 游戏文件夹和构建目录
      {"Korean", "\ube4c\ub4dc \ud3f4\ub354\uc640 \uac8c\uc784"},                         // 빌드 폴더와 게임
      {"Thai", "\u0e42\u0e1f\u0e25\u0e40\u0e14\u0e2d\u0e23\u0e4c\u0e02\u0e2d\u0e07\u0e40\u0e01\u0e21"},  // โฟลเดอร์ของเกม
      {"Greek", "\u03a6\u03ac\u03ba\u03b5\u03bb\u03bf\u03c2 \u03c0\u03b1\u03b9\u03c7\u03bd\u03b9\u03b4\u03b9\u03bf\u03cd"},
      {"Cyrillic", "\u041f\u0430\u043f\u043a\u0430 \u0438\u0433\u0440\u044b \u0438 \u0441\u0431\u043e\u0440\u043a\u0438"},
      {"Vietnamese", "Ki\u1ec3m tra l\u1ed7i \u1edf th\u01b0 m\u1ee5c c\u1ee7a t\u00f4i"},  // Kiểm tra lỗi ở thư mục của tôi
      {"Latin mix", "C:\\Users\\\uae40\ubbfc\uc900\\\u30b2\u30fc\u30e0\\Dravenhold (recomp)\\\u6e38\u620f"},
  };
  for (double k : {1.0, 2.0}) {
    a->k = k;
    for (const Case& c : cases) {
      for (FontKind kind : kinds) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << kind << ", k " << k);
        Face& f = a->face(15, kind);
        expectGlyphs(f, c.s);
        img.resize(int(500 * k), int(40 * k));
        img.fill(bg);
        const double x = 10.4 * k, w = f.advance(c.s);
        EXPECT_NEAR(f.draw(img, c.s, x, 5 * k, ink), x + w, 1e-9);
        EXPECT_DOUBLE_EQ(a->width(c.s, 15, kind), w / k);
        // The ink ends within the last glyph's side bearing of the advance.
        const Ink b = inked(img, bg);
        EXPECT_LE(b.x1, x + w + 1);
        EXPECT_GE(b.x1, x + w - 0.25 * f.size());
        EXPECT_GE(b.x0, x - 1);
      }
    }
  }
}

// Bold text whose characters come from a font without a bold face (as
// most CJK fonts are) is drawn bolder, wider by a twentieth of the em,
// and measured as drawn; regular text from the same font is not.
class Bolder : public FontFinder {
 public:
  explicit Bolder(bool bolder) : bolder_(bolder) {}
  std::vector<FontFile> find(char32_t cp, FontKind kind) override {
    std::vector<FontFile> found = system_->find(cp, kind);
    for (FontFile& f : found) f.bolder = bolder_ && kind == FontKind::kBold;
    return found;
  }
  Error open(const std::string& path, std::unique_ptr<FontBytes>& out) override { return system_->open(path, out); }

 private:
  bool bolder_;
  std::unique_ptr<FontFinder> system_ = systemFonts();
};

TEST(FallbackBold, BoldTextFromARegularFontIsDrawnBolder) {
  const std::string s = "\u30d3\u30eb\u30c9\u3092\u958b\u59cb";  // ビルドを開始
  auto coverage = [&](bool bolder, FontKind kind, double& width) {
    Kit kit(testFonts(), Color{212, 87, 42, 255}, std::make_unique<Bolder>(bolder));
    kit.k = 2;
    Image img;
    img.resize(400, 80);
    img.fill(bg);
    kit.text(img, s, 5, 5, 20, kind, ink);
    width = kit.width(s, 20, kind);
    uint64_t sum = 0;
    for (int y = 0; y < img.h; y++)
      for (int x = 0; x < img.w; x++) sum += unpack(img.at(x, y)).r;
    const Ink b = inked(img, bg);
    EXPECT_LE(b.x1, (5 + width) * 2 + 2) << "the ink ends where the text is measured to";
    return sum;
  };
  double plainW = 0, boldW = 0, regularW = 0, regularBolderW = 0;
  const uint64_t plain = coverage(false, bold, plainW), bolder = coverage(true, bold, boldW);
  EXPECT_GT(double(bolder), 1.15 * double(plain));
  EXPECT_NEAR(boldW - plainW, 6 * 20.0 / 20, 1e-6);  // six characters, each a twentieth of 20 wider
  EXPECT_EQ(coverage(false, regular, regularW), coverage(true, regular, regularBolderW));
  EXPECT_EQ(regularW, regularBolderW);
}

TEST_F(Fallback, AGlyphOfAnotherFontIsScaledToTheEmAndStandsOnTheBaseline) {
  // The mono face lacks U+1F28 (Greek capital eta with psili), the regular
  // face has it: offered as the mono face's fallback, the regular face's
  // glyph must come out as the regular face draws it.
  const char* eta = "\u1f28";
  for (double k : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    Fallbacks fallbacks(std::make_unique<OneFont>(testFonts()[0]));
    Face own(testFonts()[0], 24 * k), monoFace(testFonts()[2], 24 * k, &fallbacks, mono);
    ASSERT_EQ(monoFace.glyph(0x1f28) >> Face::kGlyphBits, 1);  // the first fallback
    auto drawn = [&](Face& f) {
      img.resize(int(100 * k), int(60 * k));
      img.fill(bg);
      f.draw(img, eta, 10, 7.3, ink);
      Ink b = inked(img, bg);
      const int base = int(std::lround(7.3 + f.ascent()));
      b.y0 -= base, b.y1 -= base;  // rows relative to the baseline
      return b;
    };
    const Ink want = drawn(own), got = drawn(monoFace);
    EXPECT_EQ(got.y1, -1);  // flat-bottomed, ends on the row above the baseline
    EXPECT_EQ(got.y1, want.y1);
    EXPECT_NEAR(got.y0, want.y0, 1);  // the same height, but for the faces' x-height rounding
    EXPECT_EQ(got.x1 - got.x0, want.x1 - want.x0);
    EXPECT_DOUBLE_EQ(monoFace.advance(eta), own.advance(eta));
  }
}

TEST_F(Fallback, ALatinFrameAsksTheSystemForNothing) {
  Asked asked;
  a = std::make_unique<Kit>(testFonts(), Color{212, 87, 42, 255}, std::make_unique<Counting>(asked));
  NoActions act;
  View v;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  v.newTag = "v0.2.0";
  v.msg = "The shortcuts are on your desktop. \u00c4rger \u00fcber \u00e9t\u00e9 \u2013 na\u00efve";
  v.gameValid = true;
  v.found = "Found in your Steam library";
  v.gameFolder = "/home/someone/.local/share/Steam/steamapps/common/Dravenhold with a name long enough to be cut";
  v.buildFolder = "/home/someone/Games/Dravenhold recomp";
  v.note = "Building takes about 20 minutes the first time and needs 4 GB of free space.";
  v.step = 4, v.steps = 11;
  v.stepText = "Vostrel: finding every function (about 15 minutes, once)";
  v.elapsed = "12m34s";
  v.details = true;
  for (int i = 0; i < 14; i++)
    v.output.lines.push_back("[" + std::to_string(i) + "/40] compiling group " + std::to_string(i));
  v.output.end = 14;
  v.launchers = {"/home/someone/Games/Dravenhold recomp/Dravenhold (recomp).sh"};
  v.rebuild = "Rebuild";
  v.reason = "the Visual Studio Build Tools did not install. Run Setup.cmd again.";
  v.hasLog = true;
  for (double k : {1.0, 2.0}) {
    setScale(k);
    img.resize(int(LW * k), int(LH * k));
    for (Screen s : {Screen::kStart, Screen::kWork, Screen::kDone, Screen::kFail}) {
      v.screen = s;
      a->beginFrame(in);
      drawFrame(*a, img, v, act);
    }
  }
  EXPECT_EQ(asked.finds, 0);
  EXPECT_EQ(asked.opens, 0);
  EXPECT_EQ(a->fallbacks->opened(), 0u);
  // The counter counts: one Korean character asks once, and loads a font.
  a->width("\uac00", 15, regular);
  EXPECT_EQ(asked.finds, 1);
  EXPECT_EQ(asked.opens, 1);
}

// The start screen's build-folder line, rows y0 to y1 (logical), as drawn by kit.
std::vector<uint32_t> buildFolderLine(Kit& kit, Input& in, double k, const std::string& folder) {
  NoActions act;
  View v;
  v.title = "Dravenhold";
  v.version = "v0.1.0";
  v.gameValid = true;
  v.found = "Found in your Steam library";
  v.gameFolder = "C:\\Games\\Dravenhold";
  v.buildFolder = folder;
  kit.k = k;
  in.scale = k;
  kit.beginFrame(in);
  Image img;
  img.resize(int(LW * k), int(LH * k));
  drawFrame(kit, img, v, act);
  const int y0 = int(296 * k), y1 = int(315 * k);
  return {img.px.begin() + ptrdiff_t(y0) * img.w, img.px.begin() + ptrdiff_t(y1) * img.w};
}

TEST_F(Fallback, TwoKoreanBuildFoldersDrawApart) {
  const std::string one = "C:\\Users\\\uae40\ubbfc\uc900\\\ube4c\ub4dc\\\uac8c\uc784";  // C:\Users\김민준\빌드\게임
  const std::string two = "C:\\Users\\\uc774\uc11c\uc5f0\\\uc124\uce58\\\ud3f4\ub354";  // C:\Users\이서연\설치\폴더
  ASSERT_EQ(toRunes(one).size(), toRunes(two).size());
  TempDir t;  // the box kit's log lines
  ScopedEnv env({{"XDG_CONFIG_HOME", t.path()}, {"APPDATA", t.path()}});
  Kit boxes(testFonts(), Color{212, 87, 42, 255}, nullptr);
  for (double k : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    a->k = k;
    expectGlyphs(a->face(13, mono), one + two);
    EXPECT_NE(buildFolderLine(*a, in, k, one), buildFolderLine(*a, in, k, two));
    // Without fallback fonts both are boxes, and the lines are the same.
    EXPECT_EQ(buildFolderLine(boxes, in, k, one), buildFolderLine(boxes, in, k, two));
  }
}

TEST_F(Fallback, ALongCjkPathIsCutBetweenCharactersAndFitsItsBox) {
  const std::u32string words = U"\u6e38\u620f\u5b58\u6863\u6587\u4ef6\u5939\u30b2\u30fc\u30e0\ube4c\ub4dc";
  std::u32string runes = U"C:\\";
  for (size_t i = 0; runes.size() < 200; i++) runes += i % 9 == 8 ? U'\\' : words[i % words.size()];
  const std::string path = base::fromRunes(runes);
  for (double k : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    a->k = k;
    ASSERT_GT(a->width(path, 13, mono), 600);
    const std::string cut = a->fit(path, 13, mono, 600);
    EXPECT_LE(a->width(cut, 13, mono), 600);
    expectGlyphs(a->face(13, mono), cut);
    // Whole characters of each end around the ellipsis, as many on each side.
    const size_t at = cut.find(" \u2026 ");
    ASSERT_NE(at, std::string::npos);
    const std::u32string head = toRunes(cut.substr(0, at)), tail = toRunes(cut.substr(at + 5));
    EXPECT_EQ(head.size(), tail.size());
    EXPECT_GT(head.size(), 10u);
    EXPECT_EQ(head, runes.substr(0, head.size()));
    EXPECT_EQ(tail, runes.substr(runes.size() - tail.size()));
    // Drawn where the start screen draws it, the ink stays in its 600 pixels.
    img.resize(int(LW * k), int(40 * k));
    img.fill(bg);
    a->text(img, cut, 56, 5, 13, mono, ink);
    EXPECT_LT(inked(img, bg).x1, (56 + 600) * k);
  }
}

TEST_F(Fallback, NoFontWritesOneLinePerScriptAndDrawsTheBox) {
  TempDir t;
  ScopedEnv env({{"XDG_CONFIG_HOME", t.path()}, {"APPDATA", t.path()}});
  a = std::make_unique<Kit>(testFonts(), Color{212, 87, 42, 255}, std::make_unique<NoFonts>());
  const std::string s = "\ube4c\ub4dc \ud3f4\ub354 \u65e5\u672c \uac00";  // 빌드 폴더 日本 가
  for (FontKind kind : kinds) {
    img.resize(300, 40);
    img.fill(bg);
    a->text(img, s, 10, 5, 15, kind, ink);
    // The embedded face's own missing-glyph boxes, as a face without fallbacks draws them.
    Face plain(testFonts()[size_t(kind)], 15);
    Image box;
    box.resize(300, 40);
    box.fill(bg);
    plain.draw(box, s, 10, 5, ink);
    EXPECT_EQ(img.px, box.px) << kind;
    EXPECT_EQ(a->face(15, kind).glyph(0xbe4c), 0);
  }
  const std::vector<std::string> lines = base::splitString(slurp(base::logPath()), "\n");
  ASSERT_EQ(lines.size(), 3u) << slurp(base::logPath());  // two lines and the end
  EXPECT_TRUE(base::endsWith(lines[0], " no font for U+BE4C (Hangul)")) << lines[0];
  EXPECT_TRUE(base::endsWith(lines[1], " no font for U+65E5 (Han)")) << lines[1];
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
