// Clean: four replacements, each a single forward scan over the bytes. Every
// pattern begins with ESC (or CR for the last), so a scan jumps from one ESC
// to the next with memchr and copies the runs in between in one piece. A pass
// that finds nothing to replace leaves its input as it is, without a copy.
//
// The passes must stay separate: each one sees the result of the one before,
// and a removal can bring bytes together that only then form a sequence
// (ESC, ESC [0C, "]" ... BEL is an OSC string for the third pass).
#include <cstring>
#include <limits>

#include "term/term.h"

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool isLetter(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
bool isCsiParam(char c) { return isDigit(c) || c == ';' || c == '?'; }
bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t find(std::string_view s, size_t from, char c) {
  if (from >= s.size()) return s.size();
  const void* p = std::memchr(s.data() + from, c, s.size() - from);
  return p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : s.size();
}

// Collects the output of one pass; untouched until the first replacement.
struct Out {
  std::string_view in;
  std::string& buf;
  size_t copied = 0;  // in[0, copied) is already in buf
  bool used = false;

  void replace(size_t from, size_t to) {  // copies up to from, skips [from, to)
    if (!used) {
      used = true;
      buf.clear();
      buf.reserve(in.size() + 64);
    }
    buf.append(in.data() + copied, from - copied);
    copied = to;
  }
  bool finish() {
    if (used) buf.append(in.data() + copied, in.size() - copied);
    return used;
  }
};

// ESC [ (\d*) C → as many spaces as the digits say.
bool cursorRight(std::string_view in, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  for (size_t i = find(in, 0, kEsc); i < n; i = find(in, i + 1, kEsc)) {
    if (i + 1 >= n || in[i + 1] != '[') continue;
    size_t k = i + 2;
    int64_t v = 0;
    bool fits = true;
    for (; k < n && isDigit(in[k]); k++) {
      int d = in[k] - '0';
      if (v > (std::numeric_limits<int64_t>::max() - d) / 10) fits = false;
      if (fits) v = v * 10 + d;
    }
    if (k >= n || in[k] != 'C') continue;
    // No digits, or too many for a signed 64-bit number: one space.
    int64_t count = k == i + 2 || !fits ? 1 : v < kMaxCursorRight ? v : kMaxCursorRight;
    o.replace(i, k + 1);
    buf.append(static_cast<size_t>(count), ' ');
    i = k;
  }
  return o.finish();
}

// ESC [ \d+ ;1H → LF.
bool toLineStart(std::string_view in, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  for (size_t i = find(in, 0, kEsc); i < n; i = find(in, i + 1, kEsc)) {
    if (i + 1 >= n || in[i + 1] != '[') continue;
    size_t k = i + 2;
    while (k < n && isDigit(in[k])) k++;
    if (k == i + 2 || k + 2 >= n || in[k] != ';' || in[k + 1] != '1' || in[k + 2] != 'H') continue;
    o.replace(i, k + 3);
    buf += '\n';
    i = k + 2;
  }
  return o.finish();
}

// The end of one character of [^\x07] at i, or 0 when there is none. The
// engine reads UTF-8: an ASCII byte other than BEL, or a lead byte C2-DF,
// E0-EF, F0-F4 with 1, 2, 3 continuation bytes. It admits overlong and
// surrogate forms after E0/ED/F0/F4 but no stray continuation, C0, C1 or
// F5-FF byte, so a stray byte ends an OSC string without a match.
size_t oscChar(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  if (c < 0x80) return c == kBel ? 0 : i + 1;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) len = 3;
  else if (c >= 0xF0 && c <= 0xF4) len = 4;
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; k++)
    if (!isCont(static_cast<unsigned char>(s[i + k]))) return 0;
  return i + len;
}

// ESC [ [0-9;?]* [A-Za-z] | ESC ] [^\x07]* \x07 | ESC [=>] → nothing.
bool escapes(std::string_view in, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  // Where the last OSC string without its BEL stopped. An ESC ] before that
  // point walks the same characters to the same stop, so it fails as well;
  // remembering this keeps the scan linear.
  size_t oscDead = 0;
  for (size_t i = find(in, 0, kEsc); i < n; i = find(in, i + 1, kEsc)) {
    if (i + 1 >= n) break;
    char c = in[i + 1];
    size_t end = 0;
    if (c == '[') {
      size_t k = i + 2;
      while (k < n && isCsiParam(in[k])) k++;
      if (k < n && isLetter(in[k])) end = k + 1;
    } else if (c == ']') {
      if (i < oscDead) continue;
      size_t k = i + 2;
      for (;;) {
        if (k >= n) break;
        if (in[k] == kBel) {
          end = k + 1;
          break;
        }
        size_t next = oscChar(in, k);
        if (!next) break;
        k = next;
      }
      if (!end) oscDead = k;
    } else if (c == '=' || c == '>') {
      end = i + 2;
    }
    if (!end) continue;
    o.replace(i, end);
    i = end - 1;
  }
  return o.finish();
}

// CR LF → LF.
bool crlf(std::string_view in, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  for (size_t i = find(in, 0, '\r'); i < n; i = find(in, i + 1, '\r')) {
    if (i + 1 < n && in[i + 1] == '\n') o.replace(i, i + 1);
  }
  return o.finish();
}

}  // namespace

std::string Clean(std::string_view s) {
  std::string a, b;
  std::string_view cur = s;
  // Without an ESC only the last pass can change anything.
  if (std::memchr(s.data(), kEsc, s.size())) {
    if (cursorRight(cur, a)) cur = a;
    if (toLineStart(cur, b)) cur = b;
    std::string& spare = cur.data() == a.data() ? b : a;
    if (escapes(cur, spare)) cur = spare;
  }
  std::string& spare = cur.data() == a.data() ? b : a;
  if (crlf(cur, spare)) cur = spare;
  if (cur.data() == a.data()) return a;
  if (cur.data() == b.data()) return b;
  return std::string(cur);
}
