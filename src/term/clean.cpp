// SPDX-License-Identifier: MIT
// clean and Cleaner: four replacements, each a single forward scan over the
// bytes. Every pattern begins with ESC (or CR for the last), so a scan jumps
// from one ESC to the next with memchr and copies the runs in between in one
// piece. A pass that finds nothing to replace hands its input on as it is,
// without a copy.
//
// The passes must stay separate: each one sees the result of the one before,
// and a removal can bring bytes together that only then form a sequence
// (ESC, ESC [0C, "[5m" is a colour for the third pass). This is also why a
// piece of output cannot be cleaned on its own: each pass holds back, by
// itself, the tail of its own input where one of its sequences may still
// be forming, so the grammar lives here once, for whole texts and pieces.
#include <algorithm>
#include <cstring>
#include <limits>

#include "term/term.h"

namespace recomp::term {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool isCsiParam(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool isCsiFinal(char c) { return c >= 0x40 && c <= 0x7E; }
// The final byte of an escape that is not a control sequence (which ESC [
// begins) nor a string (ESC ], P, X, ^, _), those bytes included.
bool isEscFinal(char c) { return c >= 0x30 && c <= 0x7E; }
bool isStringStart(char c) { return c == 'P' || c == 'X' || c == '^' || c == '_'; }
bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t find(std::string_view s, size_t from, char c) {
  if (from >= s.size()) return s.size();
  const void* p = std::memchr(s.data() + from, c, s.size() - from);
  return p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : s.size();
}

// What one pass made of in[0, ready): in itself when nothing was replaced.
// With more input to come, ready stops where a sequence of the pass may
// have begun and not ended; without, it is the whole input.
struct Done {
  std::string_view text;
  size_t ready;
};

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
  Done finish(size_t ready) {
    if (!used) return {in.substr(0, ready), ready};
    buf.append(in.data() + copied, ready - copied);
    return {buf, ready};
  }
};

// ESC [ (\d*) C → as many spaces as the digits say.
Done cursorRight(std::string_view in, bool more, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  for (size_t i = find(in, 0, kEsc); i < n; i = find(in, i + 1, kEsc)) {
    if (i + 1 >= n) return o.finish(more ? i : n);
    if (in[i + 1] != '[') continue;
    size_t k = i + 2;
    int64_t v = 0;
    bool fits = true;
    for (; k < n && isDigit(in[k]); k++) {
      int d = in[k] - '0';
      if (v > (std::numeric_limits<int64_t>::max() - d) / 10) fits = false;
      if (fits) v = v * 10 + d;
    }
    if (k >= n) return o.finish(more ? i : n);
    if (in[k] != 'C') continue;
    // No digits, or too many for a signed 64-bit number: one space.
    int64_t count = k == i + 2 || !fits ? 1 : v < kMaxCursorRight ? v : kMaxCursorRight;
    o.replace(i, k + 1);
    buf.append(static_cast<size_t>(count), ' ');
    i = k;
  }
  return o.finish(n);
}

// ESC [ \d+ ;1H → LF.
Done toLineStart(std::string_view in, bool more, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  for (size_t i = find(in, 0, kEsc); i < n; i = find(in, i + 1, kEsc)) {
    if (i + 1 >= n) return o.finish(more ? i : n);
    if (in[i + 1] != '[') continue;
    size_t k = i + 2;
    while (k < n && isDigit(in[k])) k++;
    if (k >= n) return o.finish(more ? i : n);
    if (k == i + 2) continue;
    size_t j = 0;  // how much of ";1H" follows the digits
    while (j < 3 && k + j < n && in[k + j] == ";1H"[j]) j++;
    if (j < 3 && k + j >= n) return o.finish(more ? i : n);
    if (j < 3) continue;
    o.replace(i, k + 3);
    buf += '\n';
    i = k + 2;
  }
  return o.finish(n);
}

// One character of [^\x07] at i: its end, 0 when there is none, or npos
// when the input ends inside it. The engine reads UTF-8: an ASCII byte
// other than BEL, or a lead byte C2-DF, E0-EF, F0-F4 with 1, 2, 3
// continuation bytes. It admits overlong and surrogate forms after
// E0/ED/F0/F4 but no stray continuation, C0, C1 or F5-FF byte, so a stray
// byte ends a string without a match.
size_t stringChar(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  if (c < 0x80) return c == kBel ? 0 : i + 1;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) len = 3;
  else if (c >= 0xF0 && c <= 0xF4) len = 4;
  else return 0;
  for (size_t k = 1; k < len; k++) {
    if (i + k >= s.size()) return std::string_view::npos;
    if (!isCont(static_cast<unsigned char>(s[i + k]))) return 0;
  }
  return i + len;
}

// The string after ESC ] (ended by BEL or ST) or ESC P, X, ^, _ (DCS, SOS,
// PM, APC: ended by ST alone), from its first character at k. An ESC that
// does not begin ST is one of its characters, as BEL is of the strings
// that only ST ends.
struct StringScan {
  size_t end;   // past the terminator; 0 when the string failed or is open
  size_t stop;  // where a failed or open string stopped
  bool open;    // the input ended first: more may end it
};
StringScan scanString(std::string_view in, size_t k, bool osc) {
  const size_t n = in.size();
  for (;;) {
    if (k >= n) return {0, n, true};
    const char c = in[k];
    if (c == kBel) {
      if (osc) return {k + 1, k, false};
      k++;
    } else if (c == kEsc) {
      if (k + 1 >= n) return {0, k, true};  // maybe the start of ST
      if (in[k + 1] == '\\') return {k + 2, k, false};
      k++;
    } else {
      const size_t next = stringChar(in, k);
      if (next == std::string_view::npos) return {0, k, true};
      if (next == 0) return {0, k, false};  // a stray byte
      k = next;
    }
  }
}

// ESC [, parameters 0x30-0x3F, intermediates 0x20-0x2F, a final byte
// 0x40-0x7E (a control sequence) | ESC ], a string, BEL or ST (an
// operating-system command) | ESC P, X, ^ or _, a string, ST (a device
// control string, SOS, PM, APC) | ESC, intermediates 0x20-0x2F, a final
// byte 0x30-0x7E (a character-set choice and its kin: ESC ( B, ESC # 8) |
// ESC and any other byte 0x30-0x7E (ESC 7, ESC M, ESC c, ESC =, ESC \) →
// nothing. The byte after ESC picks the one alternative that can match.
Done escapes(std::string_view in, bool more, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  // Where the last string without its terminator stopped (for each kind: a
  // BEL ends an OSC string but not the others). A string of the same kind
  // that begins before that point walks the same characters to the same
  // stop, so it fails as well; remembering this keeps the scan linear.
  size_t oscDead = 0, strDead = 0;
  for (size_t i = find(in, 0, kEsc); i < n; i = find(in, i + 1, kEsc)) {
    if (i + 1 >= n) return o.finish(more ? i : n);
    const char c = in[i + 1];
    size_t end = 0;
    if (c == '[') {
      size_t k = i + 2;
      while (k < n && isCsiParam(in[k])) k++;
      while (k < n && isIntermediate(in[k])) k++;
      if (k >= n) return o.finish(more ? i : n);
      if (isCsiFinal(in[k])) end = k + 1;
    } else if (c == ']' || isStringStart(c)) {
      const bool osc = c == ']';
      if (i < (osc ? oscDead : strDead)) continue;
      const StringScan sc = scanString(in, i + 2, osc);
      // Running into the end: with more to come the string may go on;
      // without, it has failed, and the ESCs it walked over still count.
      if (sc.open && more) return o.finish(i);
      end = sc.end;
      if (!end) {
        // An OSC string that failed met neither BEL nor ST: nor would any
        // other string. One that only ST ends says nothing of a BEL.
        if (osc) oscDead = sc.stop;
        strDead = std::max(strDead, sc.stop);
      }
    } else if (isIntermediate(c)) {
      size_t k = i + 2;
      while (k < n && isIntermediate(in[k])) k++;
      if (k >= n) return o.finish(more ? i : n);
      if (isEscFinal(in[k])) end = k + 1;
    } else if (isEscFinal(c)) {
      end = i + 2;
    }
    if (!end) continue;
    o.replace(i, end);
    i = end - 1;
  }
  return o.finish(n);
}

// CR LF → LF.
Done crlf(std::string_view in, bool more, std::string& buf) {
  Out o{in, buf};
  const size_t n = in.size();
  for (size_t i = find(in, 0, '\r'); i < n; i = find(in, i + 1, '\r')) {
    if (i + 1 >= n) return o.finish(more ? i : n);
    if (in[i + 1] == '\n') o.replace(i, i + 1);
  }
  return o.finish(n);
}

// Not a replacement: with more to come, a character whose UTF-8 bytes are
// not all there yet waits for the rest.
Done wholeCharacters(std::string_view in, bool more, std::string&) {
  const size_t n = in.size();
  if (!more) return {in, n};
  for (size_t back = 1; back <= 3 && back <= n; back++) {
    unsigned char c = static_cast<unsigned char>(in[n - back]);
    if (isCont(c)) continue;
    size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    size_t ready = need > back ? n - back : n;
    return {in.substr(0, ready), ready};
  }
  return {in, n};
}

using Pass = Done (*)(std::string_view in, bool more, std::string& buf);
constexpr Pass kPasses[] = {cursorRight, toLineStart, escapes, crlf, wholeCharacters};
constexpr size_t kEscapePasses = 3;  // the first three act only where there is an ESC

}  // namespace

std::string clean(std::string_view s) {
  std::string a, b;
  std::string_view cur = s;
  // memchr may not be given a null pointer, which an empty view can hold.
  const bool hasEsc = !s.empty() && std::memchr(s.data(), kEsc, s.size()) != nullptr;
  // Alternate between two buffers; a pass that changes nothing costs no copy.
  for (size_t k = hasEsc ? 0 : kEscapePasses; k < kEscapePasses + 1; k++) {
    std::string& spare = cur.data() == a.data() ? b : a;
    cur = kPasses[k](cur, false, spare).text;
  }
  if (cur.data() == a.data()) return a;
  if (cur.data() == b.data()) return b;
  return std::string(cur);
}

std::string Cleaner::feed(std::string_view piece) { return run(piece, true); }

std::string Cleaner::finish() { return run({}, false); }

std::string Cleaner::run(std::string_view piece, bool more) {
  static_assert(std::size(kPasses) == kStages);
  std::string_view cur = piece;
  for (size_t k = 0; k < kStages; k++) {
    if (held_[k].empty() && k < kEscapePasses && (cur.empty() || !std::memchr(cur.data(), kEsc, cur.size())))
      continue;
    std::string_view in = cur;
    if (!held_[k].empty()) {
      in_[k].assign(held_[k]);
      in_[k].append(cur);
      in = in_[k];
    }
    Done d = kPasses[k](in, more, out_[k]);
    // Held for ever is no better than never: a long tail goes through as it is.
    if (in.size() - d.ready > kHoldLimit) d = kPasses[k](in, false, out_[k]);
    held_[k].assign(in.substr(d.ready));
    cur = d.text;
  }
  return std::string(cur);
}

}  // namespace recomp::term
