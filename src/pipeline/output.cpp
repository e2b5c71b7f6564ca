// SPDX-License-Identifier: MIT
#include "pipeline/output.h"

#include <array>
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
  std::string_view s = trimSpaceView(line.substr(lead));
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

namespace {

// A progress line shown sets the step counters.
void showStep(Progress& p, std::string_view line) {
  StepLine s = parseStepLine(line);
  if (!s.ok) return;
  p.step = s.step;
  p.steps = s.steps;
  p.stepText = std::move(s.text);
}

// After a piece, only this much of the current line is read (cut where a
// character begins): reading a line that grows without end after every
// piece would cost its whole length each time. A status line is one row of
// the terminal; its CR or LF reads it whole. The cut is a prefix of the
// line like any other, so the pieces still do not matter.
constexpr size_t kStatusLineMax = 4096;

std::string_view shownPart(const std::string& line) {
  if (line.size() <= kStatusLineMax) return line;
  size_t cut = kStatusLineMax;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
  return std::string_view(line).substr(0, cut);
}

// Bytes that fold handles one by one: tab, CR, LF and every non-ASCII byte.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0x80; c < 256; c++) t[c] = true;
  t['\t'] = t['\r'] = t['\n'] = true;
  return t;
}();

}  // namespace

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
      showStep(p, *cur);
      cur->clear();
      i++;
    } else if (c == '\n') {
      showStep(p, *cur);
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
  // The line on screen now: a status line that stays there counts at once.
  showStep(p, shownPart(*cur));
  while (lines.size() > kMaxLines) lines.pop_front();
}

std::string stoppedReason(const std::deque<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    size_t at = it->find(kStoppedMarker);
    if (at != std::string::npos) return trimSpace(std::string_view(*it).substr(at + kStoppedMarker.size()));
  }
  return "";
}

}  // namespace recomp::pipeline
