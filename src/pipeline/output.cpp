// SPDX-License-Identifier: MIT
#include "pipeline/output.h"

#include <array>
#include <cstddef>
#include <limits>

#include "base/text.h"

namespace recomp::pipeline {

using namespace base;

static bool isDigit(char c) { return c >= '0' && c <= '9'; }
static bool isReSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

static int64_t toInt(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
    if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return std::numeric_limits<int64_t>::max();
    v = v * 10 + d;
  }
  return v;
}

// "[", digits, "/", digits, "]", white space, then text to the end of the
// trimmed line: at least one character, since lines hold no line feed.
StepLine parseStepLine(std::string_view line) {
  StepLine m;
  // Most lines are not progress lines: look for the "[" before trimming.
  size_t lead = 0;
  while (lead < line.size()) {
    Rune r = decodeRune(line, lead);
    if (!isSpaceRune(r.cp)) break;
    lead += r.len;
  }
  if (lead >= line.size() || line[lead] != '[') return m;
  std::string t = trimSpace(line.substr(lead));
  std::string_view s = t;
  size_t i = 1;
  size_t a = i;
  while (i < s.size() && isDigit(s[i])) i++;
  if (i == a || i >= s.size() || s[i] != '/') return m;
  std::string_view num = s.substr(a, i - a);
  size_t b = ++i;
  while (i < s.size() && isDigit(s[i])) i++;
  if (i == b || i >= s.size() || s[i] != ']') return m;
  std::string_view total = s.substr(b, i - b);
  i++;
  while (i < s.size() && isReSpace(s[i])) i++;
  // The line is trimmed, so white space after "]" is never all that is left.
  if (i >= s.size()) return m;
  m.ok = true;
  m.step = toInt(num);
  m.steps = toInt(total);
  m.text = std::string(s.substr(i));
  return m;
}

// Bytes that fold handles one by one: tab, CR, LF and every non-ASCII byte.
static constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0x80; c < 256; c++) t[c] = true;
  t['\t'] = t['\r'] = t['\n'] = true;
  return t;
}();

// "error " and a code of capitals and digits with a colon: MSVC's
// "error C2065:", the linker's "error LNK1104:", MSBuild's "error MSB3073:".
static bool holdsCodedError(std::string_view line) {
  for (size_t at = line.find("error "); at != std::string_view::npos; at = line.find("error ", at + 1)) {
    size_t i = at + 6, letters = 0, digits = 0;
    while (i < line.size() && line[i] >= 'A' && line[i] <= 'Z') i++, letters++;
    while (i < line.size() && isDigit(line[i])) i++, digits++;
    if (letters > 0 && digits > 0 && i < line.size() && line[i] == ':') return true;
  }
  return false;
}

bool holdsError(std::string_view line) {
  // Every mark but ninja's holds "rror": one look settles most lines.
  if (line.find("rror") == std::string_view::npos) return line.find("FAILED:") != std::string_view::npos;
  if (line.find("error:") != std::string_view::npos || line.find("FAILED:") != std::string_view::npos ||
      holdsCodedError(line))
    return true;
  for (size_t at = line.find("Error"); at != std::string_view::npos; at = line.find("Error", at + 1)) {
    const size_t end = at + 5;
    if (end == line.size() || line[end] == ':' || isReSpace(line[end])) return true;
  }
  return false;
}

// The oldest lines beyond kMaxLines go, and the error lines among them.
static void dropOldest(Progress& p) {
  std::deque<std::string>& lines = p.lines;
  if (lines.size() <= kMaxLines) return;
  const size_t n = lines.size() - kMaxLines;
  lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(n));
  p.dropped += int64_t(n);
  while (!p.errorLines.empty() && p.errorLines.front() < p.dropped) p.errorLines.pop_front();
}

void fold(Progress& p, std::string_view s) {
  std::deque<std::string>& lines = p.lines;
  std::string* cur = &lines.back();
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    // Plain ASCII goes in as a run.
    size_t j = i;
    while (j < n && !kSpecial[static_cast<unsigned char>(s[j])]) j++;
    if (j > i) {
      cur->append(s.data() + i, j - i);
      i = j;
      if (i == n) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\t') {
      cur->append(4, ' ');
      i++;
    } else if (c == '\r') {
      cur->clear();
      i++;
    } else if (c == '\n') {
      StepLine sm = parseStepLine(*cur);
      if (sm.ok) {
        p.step = sm.step;
        p.steps = sm.steps;
        p.stepText = std::move(sm.text);
      }
      if (holdsError(*cur)) p.errorLines.push_back(p.dropped + int64_t(lines.size() - 1));
      lines.emplace_back();
      cur = &lines.back();
      i++;
    } else {
      Rune r = decodeRune(s, i);
      if (r.cp == 0xFFFD && r.len == 1) {
        cur->append("\xEF\xBF\xBD");
      } else {
        cur->append(s.data() + i, r.len);
      }
      i += r.len;
    }
  }
  dropOldest(p);
}

std::optional<int64_t> firstError(const Progress& p) {
  if (p.errorLines.empty()) return std::nullopt;
  return p.errorLines.front();
}

std::string stoppedReason(const std::deque<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    size_t at = it->find(kStoppedMarker);
    if (at != std::string::npos) return trimSpace(std::string_view(*it).substr(at + kStoppedMarker.size()));
  }
  return "";
}

}  // namespace recomp::pipeline
