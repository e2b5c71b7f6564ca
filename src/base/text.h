// SPDX-License-Identifier: MIT
// Small UTF-8 and formatting helpers shared by every module.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::base {

// printf-style formatting into a std::string.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Decodes one code point at s[i]; an invalid or truncated sequence yields
// U+FFFD and a length of 1, so every byte is consumed exactly once.
struct Rune {
  char32_t cp;
  size_t len;
};
Rune decodeRune(std::string_view s, size_t i);
void appendRune(std::string& out, char32_t cp);
std::u32string toRunes(std::string_view s);
std::string fromRunes(std::u32string_view r);

// White space as Unicode defines it (the Z categories plus the ASCII controls
// \t \n \v \f \r and U+0085).
bool isSpaceRune(char32_t cp);
std::string trimSpace(std::string_view s);
// The same, as a view into s.
std::string_view trimSpaceView(std::string_view s);
std::vector<std::string> splitString(std::string_view s, std::string_view sep);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// Case mapping for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t lowerRune(char32_t cp);
char32_t upperRune(char32_t cp);
std::string toLower(std::string_view s);
// The first character (a whole UTF-8 character) upper-cased, the rest unchanged.
std::string upperFirst(std::string_view s);

// A span cut to whole seconds: 0s, 45s, 2m0s, 1h0m5s.
std::string durationText(double seconds);

}  // namespace recomp::base
