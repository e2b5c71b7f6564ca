// SPDX-License-Identifier: MIT
#include "shell/loop.h"

#include <algorithm>
#include <cstring>

namespace recomp::shell {

void Pacer::ticked(bool drew, Clock::time_point now) {
  still_ = drew ? 0 : std::min(still_ + 1, kStillAfter);
  next_ += kTick;
  // Far behind (a blocking action, or a still window's long waits): a new
  // schedule from now, no racing to catch up.
  if (now - next_ > 5 * kTick) next_ = now + kTick;
  stillDue_ = now + kStillTick;
}

Pacer::Clock::time_point Pacer::due(bool input) const {
  return still() && !input ? std::max(next_, stillDue_) : next_;
}

std::optional<std::pair<int, int>> changedRows(const ui::Image& shown, const ui::Image& frame) {
  if (shown.w != frame.w || shown.h != frame.h) return std::make_pair(0, frame.h);
  const size_t w = size_t(frame.w);
  auto same = [&](int y) {
    return std::memcmp(shown.px.data() + size_t(y) * w, frame.px.data() + size_t(y) * w, w * 4) == 0;
  };
  int first = 0, last = frame.h;
  while (first < last && same(first)) first++;
  if (first == last) return std::nullopt;
  while (same(last - 1)) last--;
  return std::make_pair(first, last);
}

}  // namespace recomp::shell
