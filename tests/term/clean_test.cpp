// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "term/term.h"
#ifdef TERM_RE2_REFERENCE
#include "clean_reference.h"
#endif

namespace {

using namespace recomp;
using namespace recomp::term;

// Bytes made visible for failure messages.
std::string show(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string o;
  for (unsigned char c : s) {
    if (c == 0x1b) o += "ESC";
    else if (c == 0x07) o += "BEL";
    else if (c == '\r') o += "CR";
    else if (c == '\n') o += "LF";
    else if (c >= 0x20 && c < 0x7f) o += char(c);
    else o += std::string("\\x") + hex[c >> 4] + hex[c & 15];
  }
  return o;
}

struct CleanCase {
  const char* name;
  std::string in, want;
};

const std::string kMaxSpaces(size_t(kMaxCursorRight), ' ');

const CleanCase kCleanCases[] = {
    {"cursor forward by three", "\x1b[3Cx", "   x"},
    {"cursor forward without a count", "\x1b[Cx", " x"},
    {"cursor forward by zero", "\x1b[0Cx", "x"},
    {"leading zeros", "\x1b[0000000000000000000000003Cx", "   x"},
    {"count past 64 bits", "\x1b[9223372036854775808Cx", " x"},
    {"count of twenty nines", "\x1b[99999999999999999999Cx", " x"},
    {"largest 64-bit count is capped", "\x1b[9223372036854775807C", kMaxSpaces},
    {"count of a gigabyte is capped", "\x1b[999999999C", kMaxSpaces},
    {"count just past the cap", "\x1b[65536C", kMaxSpaces},
    {"row start", "a\x1b[12;1Hb", "a\nb"},
    {"other column is removed", "a\x1b[12;5Hb", "ab"},
    {"row start without a row is removed", "a\x1b[;1Hb", "ab"},
    {"hide cursor, clear, home", "\x1b[?25l\x1b[2J\x1b[Hok\r\n", "ok\n"},
    {"colours", "\x1b[1;31merror\x1b[0m: x", "error: x"},
    {"title", "\x1b]0;title\x07" "done", "done"},
    {"title without its BEL stays", "\x1b]0;title", "\x1b]0;title"},
    {"title with UTF-8", "\x1b]0;caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xf0\x9f\x98\x80\x07x", "x"},
    // The engine reads UTF-8: a byte that starts no character ends the string unmatched.
    {"title with a stray byte stays", "\x1b]0;\xff\x07x", "\x1b]0;\xff\x07x"},
    {"title with a cut character stays", "\x1b]0;\xe2\x80\x07x", "\x1b]0;\xe2\x80\x07x"},
    {"title holds an ESC", "\x1b]a\x1b]b\x07x", "x"},
    {"keypad modes", "\x1b=a\x1b>b", "ab"},
    {"lone CR stays", "a\rb\r\n", "a\rb\n"},
    {"CR CR LF", "a\r\r\n", "a\r\n"},
    {"CR and LF joined by a removal", "a\r\x1b[K\nb", "a\nb"},
    {"CR and LF joined by a zero move", "a\r\x1b[0C\nb", "a\nb"},
    {"zero move makes an OSC", "\x1b\x1b[0C]0;t\x07x", "x"},
    {"zero move makes a row start", "\x1b\x1b[0C[5;1Hx", "\nx"},
    {"zero move makes a keypad mode", "\x1b\x1b[0C=x", "x"},
    {"row start inside a CSI", "\x1b[1\x1b[2;1HA", "\x1b[1\nA"},
    {"unfinished CSI stays", "x\x1b[1;2", "x\x1b[1;2"},
    {"lone ESC at the end", "x\x1b", "x\x1b"},
    {"ESC [ at the end", "x\x1b[", "x\x1b["},
    // The rest of the terminal's grammar.
    {"character set", "\x1b(Bx", "x"},
    {"character sets and a test pattern", "a\x1b)0b\x1b#8c\x1b$(Bd", "abcd"},
    {"tput sgr0", "\x1b(B\x1b[mConfiguring SDL\x1b(B\x1b[m\r\n", "Configuring SDL\n"},
    {"two-byte escapes", "\x1b" "7a\x1b" "8b\x1bMc\x1b" "cd\x1b" "De", "abcde"},
    {"a lone ST", "a\x1b\\b", "ab"},
    {"private marker", "\x1b[>4;2mx\x1b[?2004h", "x"},
    {"intermediate byte", "\x1b[0 qx\x1b[2 q", "x"},
    {"other final bytes", "\x1b[5~a\x1b[200~b\x1b[3@c", "abc"},
    {"hyperlink ended by ST", "\x1b]8;;file:///a.c\x1b\\a.c\x1b]8;;\x1b\\:3: error", "a.c:3: error"},
    {"title ended by ST holds an ESC", "\x1b]0;a\x1b[1mb\x1b\\x", "x"},
    {"title ends at its first BEL", "\x1b]0;a\x07" "b\x1b\\", "b"},
    {"device control string", "\x1bPq#0;2;0;0;0\x1b\\x", "x"},
    {"device control string holds a BEL", "\x1bPa\x07" "b\x1b\\x", "x"},
    {"SOS, PM, APC", "\x1bXa\x1b\\\x1b^b\x1b\\\x1b_c\x1b\\x", "x"},
    {"device control string without ST stays", "\x1bPa\x07" "b", "\x1bPa\x07" "b"},
    {"device control string with a stray byte stays", "\x1bPa\xff\x1b\\x", "\x1bPa\xffx"},
    {"ESC and a control stays", "\x1b\x01x\x1b\x7f", "\x1b\x01x\x1b\x7f"},
    {"ESC ESC", "\x1b\x1b" "7x", "\x1bx"},
    {"control sequence broken by a control stays", "\x1b[1\x01m", "\x1b[1\x01m"},
    {"unfinished character set stays", "x\x1b(", "x\x1b("},
    {"unfinished intermediate stays", "x\x1b[0 ", "x\x1b[0 "},
    {"empty", "", ""},
    {"plain text", "plain text\n", "plain text\n"},
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanTable : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanTable, Cleans) {
  const CleanCase& c = GetParam();
  std::string got = clean(c.in);
  EXPECT_EQ(got, c.want) << show(c.in) << " gave " << show(got.substr(0, 200));
#ifdef TERM_RE2_REFERENCE
  EXPECT_EQ(cleanReference(c.in), c.want) << "the reference disagrees on " << show(c.in);
#endif
}

INSTANTIATE_TEST_SUITE_P(Clean, CleanTable, testing::ValuesIn(kCleanCases),
                         [](const testing::TestParamInfo<CleanCase>& i) {
                           std::string n;
                           for (char c : std::string(i.param.name)) n += isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

// Every case again, cut in two at every byte: the Cleaner holds back what
// may still become a sequence and gives the same text.
TEST_P(CleanTable, TheSameInTwoPiecesCutAnywhere) {
  const CleanCase& c = GetParam();
  for (size_t p = 0; p <= c.in.size(); p++) {
    Cleaner cl;
    std::string got = cl.feed(std::string_view(c.in).substr(0, p));
    got += cl.feed(std::string_view(c.in).substr(p));
    got += cl.finish();
    ASSERT_EQ(got, c.want) << show(c.in) << " cut at " << p;
  }
}

// Found by fuzzing: an empty view may hold a null pointer, which memchr may
// not be given (UBSan stops the asan preset's run on it). finish() feeds one.
TEST(Clean, EmptyViewsAndPieces) {
  EXPECT_EQ(clean(std::string_view()), "");
  Cleaner c;
  EXPECT_EQ(c.feed(std::string_view()), "");
  EXPECT_EQ(c.finish(), "");
  Cleaner held;
  EXPECT_EQ(held.feed("a\x1b"), "a");
  EXPECT_EQ(held.feed(std::string_view()), "");
  EXPECT_EQ(held.finish(), "\x1b");
}

#ifdef TERM_RE2_REFERENCE

// Strings made mostly of the bytes the patterns look at, with pieces of
// sequences mixed in so that whole and broken sequences are both common.
std::string randomInput(std::mt19937_64& rng) {
  static const std::vector<std::string> pieces = {
      "\x1b", "[", "]", "\x07", "\r", "\n", "\r\n", ";", "?", "C", "H", "=", ">", "K", "m", "x", " ",
      "0", "1", "2", "9", "\x1b[", "\x1b]", "\x1b[0C", "\x1b[3C", "\x1b[12;1H", ";1H", "\x1b]0;", "\x1b[?25l",
      "\xc3\xa9", "\xe2\x80\x9c", "\xf0\x9f\x98\x80", "\xe2\x80", "\xc3", "\x80", "\xbf", "\xc0", "\xf5", "\xff",
      "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe0\x80\x80",
      // The rest of the grammar: ST, strings, intermediates, two-byte escapes.
      "\x1b\\", "\\", "\x1bP", "\x1bX", "\x1b^", "\x1b_", "P", "_", "\x1b(", "(", "#", "$", "B", "\x1b" "7", "\x1bM",
      "\x1b" "c", "\x1b[>", "\x1b]8;;", "~", "@", "\x7f", "\x01",
  };
  std::uniform_int_distribution<int> len(0, 40), pick(0, int(pieces.size()) - 1), digits(1, 26), byte(0, 255),
      kind(0, 99);
  std::string s;
  for (int n = len(rng); n > 0; n--) {
    int k = kind(rng);
    if (k < 3) {
      // A run of digits: short counts, counts near the cap, past 64 bits.
      for (int d = digits(rng); d > 0; d--) s += char('0' + byte(rng) % 10);
    } else if (k < 8) {
      s += char(byte(rng));
    } else {
      s += pieces[size_t(pick(rng))];
    }
  }
  return s;
}

TEST(Clean, MatchesTheReferenceOnRandomInput) {
  std::mt19937_64 rng(20261215);
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 10; i++) {
    std::string in = randomInput(rng);
    std::string want = cleanReference(in), got = clean(in);
    if (got != want) {
      failures++;
      ADD_FAILURE() << "input " << show(in) << "\n want " << show(want.substr(0, 300)) << "\n  got "
                    << show(got.substr(0, 300));
    }
  }
}

TEST(Clean, MatchesTheReferenceOnLongInput) {
  // Long strings reach the cases that need distance: OSC strings without a
  // BEL across many other sequences, long parameter runs.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200; i++) {
    std::string in;
    while (in.size() < 20000) in += randomInput(rng);
    ASSERT_EQ(clean(in), cleanReference(in)) << "input " << i;
  }
}

#endif

}  // namespace
