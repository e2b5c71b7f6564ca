// SPDX-License-Identifier: MIT
#include "base/numbers.h"

#include <cmath>

#include "base/lang.h"
#include "base/text.h"

namespace recomp::base {

std::string localDecimal(double v, int digits) {
  // TRANSLATORS: the decimal mark of numbers such as 45.2 (a comma in many languages).
  return replaceAll(strf("%.*f", digits, v), ".", trc("decimal mark", "."));
}

std::string localSize(uint64_t bytes, Rounding r) {
  if (bytes < 1000) {
    const std::string n = std::to_string(bytes);
    return trn("{count} byte", "{count} bytes", bytes, {{"count", n}});
  }
  // Tenths of the unit, rounded as asked; bounds that round to "1000.0" go
  // up a unit.
  auto tenths = [&](uint64_t unit) {
    const uint64_t tenth = unit / 10, q = bytes / tenth, rest = bytes % tenth;
    if (r == Rounding::kUp) return q + (rest ? 1 : 0);
    if (r == Rounding::kDown) return q;
    return q + (rest * 2 >= tenth ? 1 : 0);
  };
  auto text = [&](uint64_t t) {
    return std::to_string(t / 10) + std::string(trc("decimal mark", ".")) + std::to_string(t % 10);
  };
  if (const uint64_t kb = tenths(1000); kb < 10000) return tr("{size} KB", {{"size", text(kb)}});
  if (const uint64_t mb = tenths(1000000); mb < 10000) return tr("{size} MB", {{"size", text(mb)}});
  return tr("{size} GB", {{"size", text(tenths(1000000000))}});
}

std::string localDriveSize(uint64_t bytes, Rounding r) {
  constexpr uint64_t kMB = uint64_t(1) << 20, kGB = uint64_t(1) << 30;
  // Whether a rest of a unit rounds the count up.
  auto up = [r](uint64_t rest, uint64_t unit) {
    return r == Rounding::kUp ? rest > 0 : r == Rounding::kNearest && rest * 2 >= unit;
  };
  auto gb = [](uint64_t tenths) {
    const std::string n = std::to_string(tenths / 10) + std::string(trc("decimal mark", ".")) + std::to_string(tenths % 10);
    return tr("{size} GB", {{"size", n}});
  };
  const uint64_t part = (bytes % kGB) * 10;  // under 2^34
  const uint64_t tenths = bytes / kGB * 10 + part / kGB + (up(part % kGB, kGB) ? 1 : 0);
  if (tenths >= 10) return gb(tenths);
  const uint64_t mb = bytes / kMB + (up(bytes % kMB, kMB) ? 1 : 0);
  if (mb >= 1024) return gb(10);  // 1023.9 MB rounded up is a whole GB
  return tr("{size} MB", {{"size", std::to_string(mb)}});
}

std::string localRate(double bytesPerSecond) {
  const std::string size = localSize(uint64_t(bytesPerSecond > 0 ? bytesPerSecond + 0.5 : 0));
  // TRANSLATORS: a download's speed; {size} is a size such as "1.2 MB".
  return tr("{size}/s", {{"size", size}});
}

std::string localDuration(double seconds) {
  const long long total = seconds > 0 ? (long long)std::floor(seconds) : 0;
  const std::string h = std::to_string(total / 3600), m = std::to_string(total / 60 % 60),
                    s = std::to_string(total % 60);
  // TRANSLATORS: a span of time in hours, minutes and seconds, short: 1h0m5s.
  if (total >= 3600) return tr("{h}h{m}m{s}s", {{"h", h}, {"m", m}, {"s", s}});
  // TRANSLATORS: a span of time in minutes and seconds, short: 12m34s.
  if (total >= 60) return tr("{m}m{s}s", {{"m", m}, {"s", s}});
  // TRANSLATORS: a span of time in seconds, short: 42s.
  return tr("{s}s", {{"s", s}});
}

}  // namespace recomp::base
