// SPDX-License-Identifier: MIT
#include "pipeline/output.h"

#include <algorithm>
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
// The text is a view into line.
struct StepView {
  bool ok = false;
  int64_t step = 0, steps = 0;
  std::string_view text;
};
static StepView parseStep(std::string_view line) {
  StepView m;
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
  m.text = s.substr(i);
  return m;
}

StepLine parseStepLine(std::string_view line) {
  StepView v = parseStep(line);
  return {v.ok, v.step, v.steps, std::string(v.text)};
}

namespace {

// Two levels of progress. A setup may count its own steps and run a tool
// that counts inside one of them: "[3/4] Building SDL", then ninja's
// "[156/683] Building C object ...". Each progress line [n/m] shown is read
// by these rules, in order:
//  1. Before any series (no total yet), the line starts the series of
//     steps: m is its total, n the step.
//  2. A line with the series' total is a step of it: it sets the step and
//     its text and ends the tool's count, if one ran. Not [0/m] in a series
//     that began at 1: the setup's steps count from 1, so that is a tool
//     (rule 3) whose total happens to be the same.
//  3. A line with another total (above 0) is a tool's count inside the
//     current step when that step can hold one: the series began at 1 (one
//     that began at [0/m] is a tool's own count: ninja's status counts the
//     edges already finished, from 0), the step is one of the series (1 to
//     m), and the line begins a count ([0/j] or [1/j]) or a tool's count
//     already runs in this step (its total may change as it goes; a second
//     tool may follow the first). The tool's count ends with the next step
//     of the series (rule 2) or a new series (rule 4).
//  4. Any other line starts the series anew, as rule 1 does: a tool's own
//     count whose total changed as it went (newer ninja drops the edges a
//     restat made needless and adds those a dyndep file names, and its
//     count carries on), or ninja's check of its build files ("[0/2]
//     Re-checking globbed directories...") before the build itself. A setup
//     that prints one series therefore shows one level.
// Within a step the bar never moves back: stepDone keeps the largest share
// of the step that a tool's count has reached ((k - 1) / j, as a step
// counts: the one in progress is not done), until the step changes.
//
// A line read again with more of its text (a status line shown before its
// end, then whole) gives what the whole line alone gives: n and m are
// complete once a line matches, and each rule read twice for the same n and
// m ends where it ended the first time. So the pieces of the output never
// change the outcome.
//
// A tool whose total equals that of the setup's steps is taken for steps
// but for its [0/m] lines; setups that run two tools one after the other
// without steps of their own, where the first does not count from 0 (ninja
// without a terminal), show the second inside the first's last step.
void showStep(Progress& p, std::string_view line) {
  // Read at every redraw of a status line: the texts are assigned, keeping
  // their strings' room, rather than made anew.
  const StepView s = parseStep(line);
  if (!s.ok) return;
  auto endTool = [&] {
    p.toolStep = p.toolSteps = 0;
    p.toolText.clear();
  };
  const bool tool0 = s.step == 0 && !p.stepsFromZero;
  if (p.steps > 0 && s.steps == p.steps && !tool0) {
    if (s.step != p.step) p.stepDone = 0;
    p.step = s.step;
    p.stepText.assign(s.text);
    endTool();
    return;
  }
  const bool canHold = p.steps > 0 && !p.stepsFromZero && p.step >= 1 && p.step <= p.steps;
  if (canHold && s.steps > 0 && (p.toolSteps > 0 || s.step <= 1)) {
    p.toolStep = s.step;
    p.toolSteps = s.steps;
    p.toolText.assign(s.text);
    const double done = std::clamp(double(s.step - 1) / double(s.steps), 0.0, 1.0);
    p.stepDone = std::max(p.stepDone, done);
    return;
  }
  p.step = s.step;
  p.steps = s.steps;
  p.stepText.assign(s.text);
  p.stepsFromZero = s.step == 0;
  p.stepDone = 0;
  endTool();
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
      showStep(p, *cur);
      cur->clear();
      i++;
    } else if (c == '\n') {
      showStep(p, *cur);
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
  // The line on screen now: a status line that stays there counts at once.
  showStep(p, shownPart(*cur));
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
