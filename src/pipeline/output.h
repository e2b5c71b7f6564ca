// Output capture: the setup's console output, cleaned and folded into lines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kMaxLines = 5000;

// A finished output line of the form "[n/m] text" (trimmed before matching).
struct StepMatch {
  bool ok = false;
  int64_t step = 0, steps = 0;  // a number too large gives INT64_MAX
  std::string text;
};
StepMatch stepRe(std::string_view line);

// Keeps a read boundary from splitting what must be seen whole: an escape
// sequence that has begun and not ended, a final carriage return (with the
// sequences that would vanish after it) and a character whose UTF-8 bytes
// are not all there yet are held back and put in front of the next chunk.
// A tail longer than kHoldLimit is let through.
class Holdback {
 public:
  static constexpr size_t kHoldLimit = 4096;
  // The part of (held + chunk) that is ready to be cleaned.
  std::string take(std::string_view chunk);
  // After the last read: whatever is still held, as it is.
  std::string rest();

 private:
  std::string held_;
};

// Where a held-back tail of data begins (data.size() when nothing is held).
size_t holdPoint(std::string_view data);
