#include "pipeline/output.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/app.h"
#include "core/text.h"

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

// ^\[(\d+)/(\d+)\]\s*(.+)$ over the trimmed line. Lines hold no line feed,
// so ".+" is whatever follows the white space after "]", if anything does.
StepMatch stepRe(std::string_view line) {
  StepMatch m;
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

// Bytes that out() handles one by one: tab, CR, LF and every non-ASCII byte.
static constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0x80; c < 256; c++) t[c] = true;
  t['\t'] = t['\r'] = t['\n'] = true;
  return t;
}();

void App::out(std::string_view s, std::FILE* logf) {
  if (logf) {
    std::string copy(s);
    for (char& c : copy)
      if (c == '\r') c = '\n';
    (void)std::fwrite(copy.data(), 1, copy.size(), logf);
    std::fflush(logf);
  }
  std::lock_guard<std::mutex> lock(mu);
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
      StepMatch sm = stepRe(*cur);
      if (sm.ok) {
        step = sm.step;
        steps = sm.steps;
        stepText = std::move(sm.text);
      }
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
  while (lines.size() > kMaxLines) lines.pop_front();
}

namespace {

constexpr char ESC = 0x1b, BEL = 0x07;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isParam(char c) { return isDigit(c) || c == ';' || c == '?'; }

enum class Seq { none, unfinished, removed, text };

// The escape sequence starting at d[i] (an ESC): how long it is and whether
// cleaning removes it or turns it into text (spaces, a line feed).
Seq sequenceAt(std::string_view d, size_t i, size_t& len) {
  size_t n = d.size(), j = i + 1;
  if (j == n) return Seq::unfinished;
  if (d[j] == '=' || d[j] == '>') return len = 2, Seq::removed;
  if (d[j] == ']') {
    size_t bel = d.find(BEL, j + 1);
    if (bel == std::string_view::npos) return Seq::unfinished;
    return len = bel + 1 - i, Seq::removed;
  }
  if (d[j] != '[') return Seq::none;
  size_t k = j + 1;
  while (k < n && isParam(d[k])) k++;
  if (k == n) return Seq::unfinished;
  if (!isLetter(d[k])) return Seq::none;
  len = k + 1 - i;
  std::string_view params = d.substr(j + 1, k - j - 1);
  bool digitsOnly = params.find_first_not_of("0123456789") == std::string_view::npos;
  if (d[k] == 'C' && digitsOnly) {
    bool zero = !params.empty() && params.find_first_not_of('0') == std::string_view::npos;
    return zero ? Seq::removed : Seq::text;  // n spaces; "0" gives none
  }
  if (d[k] == 'H' && params.size() >= 3 && params.substr(params.size() - 2) == ";1" &&
      params.substr(0, params.size() - 2).find_first_not_of("0123456789") == std::string_view::npos)
    return Seq::text;  // a line feed
  return Seq::removed;
}

// Where a character whose UTF-8 sequence runs past the end begins.
size_t partialCharacter(std::string_view d) {
  for (size_t back = 1; back <= 3 && back <= d.size(); back++) {
    unsigned char c = static_cast<unsigned char>(d[d.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    return need > back ? d.size() - back : d.size();
  }
  return d.size();
}

}  // namespace

size_t holdPoint(std::string_view d) {
  size_t pendingCR = std::string_view::npos;
  for (size_t i = 0; i < d.size();) {
    // Up to the next ESC only the last byte matters: is it a CR?
    const void* hit = std::memchr(d.data() + i, ESC, d.size() - i);
    size_t e = hit ? size_t(static_cast<const char*>(hit) - d.data()) : d.size();
    if (e > i) pendingCR = d[e - 1] == '\r' ? e - 1 : std::string_view::npos;
    if (e == d.size()) break;
    size_t len = 1;
    Seq s = sequenceAt(d, e, len);
    if (s == Seq::unfinished) return pendingCR != std::string_view::npos ? pendingCR : e;
    if (s == Seq::none) {
      pendingCR = std::string_view::npos;
      i = e + 1;
    } else {
      if (s == Seq::text) pendingCR = std::string_view::npos;
      i = e + len;
    }
  }
  return pendingCR != std::string_view::npos ? pendingCR : partialCharacter(d);
}

std::string Holdback::take(std::string_view chunk) {
  held_.append(chunk);
  size_t p = holdPoint(held_);
  if (held_.size() - p > kHoldLimit) p = held_.size();
  std::string ready = held_.substr(0, p);
  held_.erase(0, p);
  return ready;
}

std::string Holdback::rest() {
  std::string r;
  r.swap(held_);
  return r;
}
