// SPDX-License-Identifier: MIT
// The user's language: which catalog the system's settings choose, the
// catalogs' reader and plural rules, lookups and placeholders, and numbers
// in the language in use.
#include "base/lang.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/catalog.h"
#include "base/numbers.h"
#include "base/platform.h"
#include "base/text.h"
#include "support/testutil.h"

namespace recomp::base {
namespace {

// Compared whole with catalogLanguages() further down, so both the names and their order count: a
// catalog added to or taken from the embedded ones must change here too.
const std::vector<std::string> kHave = {"de", "es", "fr", "it", "ja", "ko", "pl", "pt_BR", "ru", "tr", "uk", "zh_CN",
                                        "zh_TW"};

// Switches the language for one test, and back to English after it.
struct InLanguage {
  // The language is shared state that tr() and the number functions read. The destructor also runs
  // when an ASSERT leaves the test early, so a failure can't leak a language into later tests. It
  // goes back to English, not to the language before, so these don't nest.
  explicit InLanguage(const char* lang) { useLanguage(lang); }
  ~InLanguage() { useLanguage(""); }
};

// An empty choice means English, and the rows reach it in two ways: {"en_GB", "ja"} stops at
// English before ja is looked at, while {"xx", "yy_ZZ"} runs out of entries with nothing served.
TEST(Language, ChoiceAsTheSystemIsSet) {
  struct Case {
    std::vector<std::string> wanted;
    std::string chosen;
  };
  const Case cases[] = {
      {{}, ""},
      {{"ja"}, "ja"},
      {{"de_DE.UTF-8"}, "de"},
      {{"de_AT@euro"}, "de"},
      {{"pt_BR"}, "pt_BR"},
      {{"pt_PT.UTF-8"}, "pt_BR"},  // another region of the language
      {{"pt"}, "pt_BR"},
      {{"zh_CN.UTF-8"}, "zh_CN"},
      {{"zh_SG"}, "zh_CN"},
      {{"zh"}, "zh_CN"},
      {{"zh_TW"}, "zh_TW"},
      {{"zh_HK.UTF-8"}, "zh_TW"},
      {{"zh_MO"}, "zh_TW"},
      // Windows' names: language, script, region.
      {{"zh-Hant-HK"}, "zh_TW"},
      {{"zh-Hans-HK"}, "zh_CN"},
      {{"zh-Hant"}, "zh_TW"},
      {{"zh-Hans"}, "zh_CN"},
      {{"ja-JP", "en-US"}, "ja"},
      {{"pt-BR"}, "pt_BR"},
      {{"sr-Latn-RS", "de-CH"}, "de"},
      // The first one served wins; English is served, and ends the search.
      {{"nl", "fr_CA", "de"}, "fr"},
      {{"en_GB", "ja"}, ""},
      {{"C", "ja"}, ""},
      {{"POSIX"}, ""},
      {{"C.UTF-8"}, ""},
      {{"", " ", "ko_KR"}, "ko"},
      {{"xx", "yy_ZZ"}, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets keep empty and blank entries visible in a failure: {"", " ", "ko_KR"} prints as
    // [][ ][ko_KR].
    for (const std::string& w : c.wanted) shown += "[" + w + "]";
    EXPECT_EQ(chooseLanguage(c.wanted, kHave), c.chosen) << shown;
  }
}

// fakeEnv is given only a name, so the variables it answers from have to live outside it. Each row
// replaces the whole map, and nothing is left over from the row before.
std::map<std::string, std::string> env;
std::string fakeEnv(const char* name) {
  auto it = env.find(name);
  // An unset variable and an empty one both read as "", which is why the row with LC_ALL set to ""
  // must fall through to LANG.
  return it == env.end() ? "" : it->second;
}

// Of LC_ALL, LC_MESSAGES and LANG only the first one with a value counts, in that order, and it
// comes after the entries of LANGUAGE.
TEST(Language, FromTheEnvironmentAsGettextReadsIt) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::vector<std::string> wanted;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
      {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT"}}, {"it_IT"}},
      // LANGUAGE first, a list; empty entries skipped; it counts in the C
      // locale too (tests, and users who want another).
      {{{"LANGUAGE", "ja:ko::de"}, {"LANG", "C.UTF-8"}}, {"ja", "ko", "de", "C.UTF-8"}},
      {{{"LANGUAGE", "pt_BR"}}, {"pt_BR"}},
      {{{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, {"ru_RU.UTF-8"}},
  };
  for (const Case& c : cases) {
    env = c.vars;
    EXPECT_EQ(languagesFromEnvironment(fakeEnv), c.wanted);
  }
  // Both steps together: the list is uk, ru, de_DE.UTF-8, and uk wins as the first with a catalog.
  env = {{"LANGUAGE", "uk:ru"}, {"LANG", "de_DE.UTF-8"}};
  EXPECT_EQ(chooseLanguage(languagesFromEnvironment(fakeEnv), kHave), "uk");
}

// The system's own list, after LANGUAGE's: on Windows the user's preferred
// UI languages (under Wine, from the locale Wine was started in), elsewhere
// the locale's variables.
TEST(Language, WhatTheSystemAsksFor) {
  {
    // LC_ALL and LC_MESSAGES are unset because either would come before LANG, and the machine
    // running the test may have them. The block ends this change before the next ScopedEnv unsets
    // LANGUAGE.
    ScopedEnv e{{"LANGUAGE", "uk:ru"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "de_DE.UTF-8"}};
    const std::vector<std::string> wanted = wantedLanguages();
    // Two entries from LANGUAGE and at least one from the system. It is an ASSERT because the next
    // lines index the list.
    ASSERT_GE(wanted.size(), 3u);
    EXPECT_EQ(wanted[0], "uk");
    EXPECT_EQ(wanted[1], "ru");
    EXPECT_EQ(chooseLanguage(wanted, kHave), "uk");
  }
  ScopedEnv e{{"LANGUAGE", std::nullopt}};
  const std::vector<std::string> wanted = wantedLanguages();
  std::string shown;
  for (const std::string& w : wanted) shown += "[" + w + "]";
  if (const std::optional<std::string> want = envValue("RECOMP_TEST_UI_LANGUAGE")) {
    EXPECT_EQ(chooseLanguage(wanted, kHave), *want) << shown;
  }
  if (kWindows) {
    EXPECT_FALSE(wanted.empty()) << "GetUserPreferredUILanguages names at least one";
  }
}

TEST(Language, EveryCatalogIsEmbeddedAndReads) {
  EXPECT_EQ(catalogLanguages(), kHave);
  for (const EmbeddedCatalog& c : embeddedCatalogs()) {
    SCOPED_TRACE(c.language);
    Catalog cat;
    // The length is passed along with the pointer since a .mo file is full of NUL bytes. A failed
    // read gives an error that tests true, and the lookups below would then mean nothing, so it
    // ends the test.
    ASSERT_FALSE(Catalog::read({reinterpret_cast<const char*>(c.data), c.size}, cat));
    EXPECT_EQ(cat.header("Language"), c.language);
    EXPECT_FALSE(cat.header("Plural-Forms").empty());
    EXPECT_FALSE(cat.find("Build my recomp").empty());
    EXPECT_FALSE(cat.findPlural("{count} byte", 2).empty());
    EXPECT_FALSE(cat.findInContext("decimal mark", ".").empty());
  }
}

// In the first three-form rule, 21 gives form 0 (21%10 is 1, 21%100 is not 11), 22 gives form 1
// (last digit 2, and 22 >= 20), while 11 and 111 fail both conditions and give form 2. Each row
// needs one form for each entry of ns, in the same order.
TEST(Language, PluralRules) {
  struct Case {
    const char* rule;
    std::vector<size_t> forms;  // for n = 0, 1, 2, 3, 5, 11, 12, 21, 22, 25, 101, 111, 1000000
  };
  const Case cases[] = {
      {"nplurals=2; plural=(n != 1);", {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"nplurals=2; plural=(n > 1);", {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"nplurals=1; plural=0;", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {2, 0, 1, 1, 2, 2, 2, 0, 1, 2, 0, 2, 2}},
      {"nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {2, 0, 1, 1, 2, 2, 2, 2, 1, 2, 2, 2, 2}},
      // Arabic's six forms: every operator of the grammar in one rule.
      {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;",
       {0, 1, 2, 3, 3, 4, 4, 4, 4, 4, 5, 4, 5}},
      {"nplurals=2; plural=!(n == 1) * 1 + 0 - 0 / 1;", {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  const uint64_t ns[] = {0, 1, 2, 3, 5, 11, 12, 21, 22, 25, 101, 111, 1000000};
  for (const Case& c : cases) {
    Error e;
    PluralRule r = PluralRule::parse(c.rule, &e);
    EXPECT_FALSE(e) << c.rule << ": " << e.text();
    std::vector<size_t> got;
    for (uint64_t n : ns) got.push_back(r.form(n));
    EXPECT_EQ(got, c.forms) << c.rule;
  }
  // A rule that can't be read sets the error but still gives back a usable PluralRule, so a caller
  // may go on with it.
  for (const char* bad : {"", "nplurals=2;", "nplurals=2; plural=n !=;", "nplurals=0; plural=0;",
                          "nplurals=2; plural=(n != 1;", "nplurals=x; plural=0;", "nplurals=2; plural=n ? 1;"}) {
    Error e;
    PluralRule r = PluralRule::parse(bad, &e);
    EXPECT_TRUE(e) << bad;
    EXPECT_EQ(r.form(1), 0u) << bad;  // English's rule instead
    EXPECT_EQ(r.form(2), 1u) << bad;
  }
  // A rule that gives a form past nplurals, and division by zero, give form 0.
  EXPECT_EQ(PluralRule::parse("nplurals=2; plural=n;").form(7), 0u);
  // For 7 the divisor is 7-7. English's rule would give 1 here, so the 0 shows that the rule was
  // parsed and that evaluating it failed, not that parsing fell back.
  EXPECT_EQ(PluralRule::parse("nplurals=2; plural=1/(n-n);").form(7), 0u);
}

// A .mo file as msgfmt writes it, in either byte order.
std::string moFile(const std::vector<std::pair<std::string, std::string>>& msgs, bool bigEndian) {
  // A header of 28 bytes, then two tables with 8 bytes a message (length and offset), originals
  // first, then the texts. With four messages the tables start at 28 and 60 and the first text at
  // 92. Header fields that are not put stay zero. Messages are written in the order given, so
  // callers list them sorted by original, as the format wants.
  std::string out(28 + msgs.size() * 16, '\0');
  auto put = [&](size_t at, uint32_t v) {
    // Big-endian puts the top byte first (shifts 24, 16, 8, 0), little-endian the lowest (0, 8,
    // 16, 24).
    for (int i = 0; i < 4; i++) out[at + size_t(i)] = char(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
  };
  put(0, 0x950412de);
  put(8, uint32_t(msgs.size()));
  put(12, 28);
  put(16, uint32_t(28 + msgs.size() * 8));
  for (size_t i = 0; i < msgs.size(); i++) {
    for (int which = 0; which < 2; which++) {
      const std::string& s = which ? msgs[i].second : msgs[i].first;
      put(28 + (which ? msgs.size() * 8 : 0) + i * 8, uint32_t(s.size()));
      // The offset is the file's size so far, so it has to be recorded before the text is
      // appended.
      put(28 + (which ? msgs.size() * 8 : 0) + i * 8 + 4, uint32_t(out.size()));
      out += s;
      // The closing NUL is not part of the recorded length, but the NULs between plural forms are,
      // being inside the string.
      out += '\0';
    }
  }
  return out;
}

TEST(Language, CatalogReader) {
  using namespace std::string_literals;
  // The empty original carries the header, \4 joins a context to its text, and NULs separate
  // plural forms. Those last strings need the s suffix: a plain literal would end at its first
  // NUL.
  const std::vector<std::pair<std::string, std::string>> msgs = {
      {"", "Language: xx\nPlural-Forms: nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;\n"},
      {"Back", "Zurück"},
      {"ctx\4Back", "Rücken"},
      {"{n} file\0{n} files"s, "{n} one\0{n} two\0{n} many"s},
  };
  for (bool big : {false, true}) {
    const std::string mo = moFile(msgs, big);
    Catalog c;
    ASSERT_FALSE(Catalog::read(mo, c)) << big;
    EXPECT_EQ(c.header("Language"), "xx");
    EXPECT_EQ(c.plural().forms(), 3u);
    EXPECT_EQ(c.find("Back"), "Zurück");
    EXPECT_EQ(c.find("Front"), "");
    EXPECT_EQ(c.findInContext("ctx", "Back"), "Rücken");
    // A text known under one context is not found under another, nor is the plain "Back" used in
    // its place.
    EXPECT_EQ(c.findInContext("other", "Back"), "");
    EXPECT_EQ(c.findPlural("{n} file", 1), "{n} one");
    EXPECT_EQ(c.findPlural("{n} file", 2), "{n} two");
    EXPECT_EQ(c.findPlural("{n} file", 7), "{n} many");
    EXPECT_EQ(c.ids().size(), 3u);
  }
  // Damaged files: each is refused, none is read past its end.
  std::string mo = moFile(msgs, false);
  Catalog c;
  EXPECT_TRUE(Catalog::read("", c));
  EXPECT_TRUE(Catalog::read(mo.substr(0, 20), c));
  EXPECT_TRUE(Catalog::read(std::string(28, 'x'), c));
  EXPECT_TRUE(Catalog::read(mo.substr(0, mo.size() - 3), c));  // the last text's NUL and more cut off
  std::string far = mo;
  // This turns the table's offset from 28 into 240, while the file is 239 bytes long. Longer
  // messages above could bring 240 back inside the file, and this would then need a larger value.
  far[12] = char(0xf0);  // the originals' table out of the file
  EXPECT_TRUE(Catalog::read(far, c));
  std::string huge = mo;
  // The second original's record starts at 28 + 8. Its length, 4 for "Back", becomes 65535.
  huge[28 + 8] = char(0xff), huge[28 + 9] = char(0xff);  // a length past the end
  EXPECT_TRUE(Catalog::read(huge, c));
}

TEST(Language, Placeholders) {
  EXPECT_EQ(fillIn("Another build is running in {folder}.", {{"folder", "/x"}}), "Another build is running in /x.");
  EXPECT_EQ(fillIn("{b} before {a}", {{"a", "1"}, {"b", "2"}}), "2 before 1");
  EXPECT_EQ(fillIn("{a}{a}", {{"a", "x"}}), "xx");
  // Doubled braces stand for one literal brace, so {{a}} comes out as {a} and is not filled in. In
  // the next case an unknown name and a lone brace stay as they are.
  EXPECT_EQ(fillIn("{{a}} {a}", {{"a", "x"}}), "{a} x");
  EXPECT_EQ(fillIn("{missing} {", {{"a", "x"}}), "{missing} {");
  EXPECT_EQ(fillIn("{a}", {{"a", "{b}"}, {"b", "no"}}), "{b}");  // values are not read again
  EXPECT_EQ(fillIn("", {}), "");
}

TEST(Language, LookupsInTheLanguageInUse) {
  // Holds only if the tests run before this one in the same process have put English back.
  EXPECT_EQ(language(), "");
  EXPECT_EQ(tr("Cancel"), "Cancel");
  EXPECT_EQ(tr("A text no catalog has"), "A text no catalog has");
  {
    InLanguage de("de");
    EXPECT_EQ(language(), "de");
    EXPECT_EQ(tr("Cancel"), "Abbrechen");
    EXPECT_EQ(tr("A text no catalog has"), "A text no catalog has");
    EXPECT_EQ(tr("Another build is running in {folder}.", {{"folder", "/x"}}), "In /x läuft bereits ein anderer Build.");
    EXPECT_EQ(trc("decimal mark", "."), ",");
    // A Message keeps both readings: english() ignores the language in use, shown() follows it. An
    // Error made from it does the same with text() and shown().
    const Message m("Another build is running in {folder}.", {{"folder", "/x"}});
    EXPECT_EQ(m.english(), "Another build is running in /x.");
    EXPECT_EQ(m.shown(), "In /x läuft bereits ein anderer Build.");
    const Error e = Error::said(m, Error::Kind::kBusy);
    EXPECT_EQ(e.text(), m.english());
    EXPECT_EQ(e.shown(), m.shown());
    EXPECT_TRUE(e.is(Error::Kind::kBusy));
    EXPECT_EQ(Error::of("plain").shown(), "plain");
  }
  {
    InLanguage ru("ru");
    // The number given to trn only picks the form; the digits come from the count placeholder, so
    // both are passed. 111 ends in 1 but takes the form of 5, as 111%100 is 11.
    for (auto [n, want] : std::vector<std::pair<uint64_t, std::string>>{
             {1, "1 байт"}, {3, "3 байта"}, {5, "5 байт"}, {21, "21 байт"}, {22, "22 байта"}, {111, "111 байт"}})
      EXPECT_EQ(trn("{count} byte", "{count} bytes", n, {{"count", std::to_string(n)}}), want) << n;
  }
  EXPECT_EQ(trn("{count} byte", "{count} bytes", 1, {{"count", "1"}}), "1 byte");
  EXPECT_EQ(trn("{count} byte", "{count} bytes", 0, {{"count", "0"}}), "0 bytes");
  useLanguage("xx");  // unknown: English
  EXPECT_EQ(language(), "");
  EXPECT_EQ(tr("Cancel"), "Cancel");
}

TEST(Language, NumbersInTheLanguageInUse) {
  struct Case {
    const char* lang;
    std::string size, rate, seconds, minutes, hours, drive;
  };
  const Case cases[] = {
      {"", "45.2 MB", "1.2 MB/s", "42s", "12m34s", "1h0m5s", "41.2 GB"},
      {"de", "45,2 MB", "1,2 MB/s", "42 s", "12 min 34 s", "1 h 0 min 5 s", "41,2 GB"},
      {"fr", "45,2 Mo", "1,2 Mo/s", "42 s", "12 min 34 s", "1 h 0 min 5 s", "41,2 Go"},
      {"ja", "45.2 MB", "1.2 MB/秒", "42秒", "12分34秒", "1時間0分5秒", "41.2 GB"},
      {"ru", "45,2 МБ", "1,2 МБ/с", "42 с", "12 мин 34 с", "1 ч 0 мин 5 с", "41,2 ГБ"},
  };
  for (const Case& c : cases) {
    InLanguage in(c.lang);
    SCOPED_TRACE(c.lang);
    // Sizes and rates count in thousands, 45,200,000 bytes being 45.2 MB. Durations drop the
    // fraction (42.9 is 42 s) and keep a zero in the middle (3605 s is 1 h 0 min 5 s).
    EXPECT_EQ(localSize(45'200'000), c.size);
    EXPECT_EQ(localRate(1'240'000), c.rate);
    EXPECT_EQ(localDuration(42.9), c.seconds);
    EXPECT_EQ(localDuration(754), c.minutes);
    EXPECT_EQ(localDuration(3605), c.hours);
    // Drive sizes count in powers of 1024. A fifth of 2^30 is no whole number and the division
    // drops the rest, so without the + 1 the size would be just under 41.2 and round down to 41.1.
    EXPECT_EQ(localDriveSize((uint64_t(41) << 30) + (uint64_t(1) << 30) / 5 + 1, Rounding::kDown), c.drive);
  }
  // English as the logs have it.
  for (double s : {0.0, 59.0, 60.0, 754.0, 3605.0, 90061.0}) EXPECT_EQ(localDuration(s), durationText(s)) << s;
  EXPECT_EQ(localSize(999), "999 bytes");
  EXPECT_EQ(localSize(1), "1 byte");
  EXPECT_EQ(localSize(999'949), "999.9 KB");
  // 999.95 KB would round to 1000.0 KB, so it moves up to the next unit; one byte less stays at
  // 999.9 KB.
  EXPECT_EQ(localSize(999'950), "1.0 MB");
  EXPECT_EQ(localSize(1'250'000'000), "1.3 GB");
  EXPECT_EQ(localSize(1'250'000, Rounding::kDown), "1.2 MB");
  EXPECT_EQ(localSize(1'200'001, Rounding::kUp), "1.3 MB");
  constexpr uint64_t kGB = uint64_t(1) << 30;  // a drive's GB
  // A twentieth of a GB is 0.05, the border between 3.0 and 3.1. The + 1 makes up for the
  // division's dropped fraction, and the next case stays 1 MB below the border.
  EXPECT_EQ(localDriveSize(3 * kGB + kGB / 20 + 1, Rounding::kNearest), "3.1 GB");
  EXPECT_EQ(localDriveSize(3 * kGB + kGB / 20 - (1 << 20), Rounding::kNearest), "3.0 GB");
  // Half a MB short of a GB, and shown in the larger unit already.
  EXPECT_EQ(localDriveSize((uint64_t(1) << 20) * 1023 + (1 << 19), Rounding::kNearest), "1.0 GB");
  EXPECT_EQ(localDecimal(3.14159, 2), "3.14");
  // Lasts to the end of the test, so the English cases have to stay above it.
  InLanguage pl("pl");
  EXPECT_EQ(localDecimal(3.14159, 2), "3,14");
  EXPECT_EQ(localSize(2), "2 bajty");
  EXPECT_EQ(localSize(5), "5 bajtów");
}

}  // namespace
}  // namespace recomp::base
