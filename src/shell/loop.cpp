// SPDX-License-Identifier: MIT
#include "shell/loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recomp::shell {

void Pacer::ticked(bool drew, bool whole, Clock::time_point now) {
  const bool wasCalm = calm();
  still_ = drew ? 0 : std::min(still_ + 1, kStillAfter);
  calm_ = drew && whole ? 0 : std::min(calm_ + 1, kCalmAfter);
  next_ += kTick;
  // Far behind (a blocking action, or a still window's long waits): a new
  // schedule from now, no racing to catch up.
  if (now - next_ > 5 * kTick) next_ = now + kTick;
  // A calm window's ticks come every other one of the schedule: the one it
  // let pass is behind it (also when this tick ends the calm).
  if (wasCalm || calm())
    while (next_ <= now) next_ += kTick;
  stillDue_ = now + kStillTick;
}

Pacer::Clock::time_point Pacer::due(bool input) const {
  if (input) return next_;
  if (still()) return std::max(next_, stillDue_);
  return calm() ? next_ + kTick : next_;
}

std::optional<std::pair<int, int>> changedRows(const ui::Image& shown, const ui::Image& frame, const ui::IRect& within) {
  if (shown.w != frame.w || shown.h != frame.h) return std::make_pair(0, frame.h);
  const size_t w = size_t(frame.w);
  const int64_t left = std::clamp<int64_t>(within.minX, 0, frame.w), right = std::clamp<int64_t>(within.maxX, left, frame.w);
  auto same = [&](int y) {
    const size_t at = size_t(y) * w + size_t(left);
    return std::memcmp(shown.px.data() + at, frame.px.data() + at, size_t(right - left) * 4) == 0;
  };
  int first = int(std::clamp<int64_t>(within.minY, 0, frame.h)), last = int(std::clamp<int64_t>(within.maxY, first, frame.h));
  while (first < last && same(first)) first++;
  if (first == last) return std::nullopt;
  while (same(last - 1)) last--;
  return std::make_pair(first, last);
}

Ticker::Ticker(ui::FrameCallbacks& callbacks, Pacer::Clock::time_point start) : a_(callbacks), pacer_(start) {}

void Ticker::button(bool wentDown, bool down) {
  // A press and release between two ticks gives wentDown without down: the count is 1 now and 0 at
  // the next tick.
  held_ = wentDown ? 1 : (down ? held_ + 1 : 0);
  a_.input().leftTicks = held_;
}

bool Ticker::tick() {
  // The ticks of the schedule since the last one, by the clock: 2 after a
  // calm window's wait (1 when input cut it short), never more.
  const auto now = Pacer::Clock::now();
  const double since = last_ ? std::chrono::duration<double>(now - *last_) / Pacer::kTick : 1;
  a_.input().ticks = std::clamp<int64_t>(std::llround(since), 1, 2);
  last_ = now;
  auto [w, h] = a_.layout(ui::kLogicalWidth, ui::kLogicalHeight);
  drew_ = whole_ = handChanged_ = false;
  if (!a_.update()) return false;
  const bool hand = a_.pointer();
  handChanged_ = hand != hand_;
  hand_ = hand;
  if (frame_.w != w || frame_.h != h) frame_.resize(w, h);
  drew_ = a_.draw(frame_);
  // A draw within a band of rows less than half the frame's is a part.
  const ui::IRect area = a_.drawnArea();
  whole_ = drew_ && (std::min<int64_t>(area.maxY, h) - std::max<int64_t>(area.minY, 0)) * 2 > h;
  return true;
}

std::optional<std::pair<int, int>> Ticker::rowsToShow(bool whole) const {
  if (whole) return std::make_pair(0, frame_.h);
  if (!drew_) return std::nullopt;
  return changedRows(screen_, frame_, a_.drawnArea());
}

std::pair<int, int> Ticker::columnsToShow(bool whole) const {
  if (whole || screen_.w != frame_.w || screen_.h != frame_.h) return {0, frame_.w};
  const ui::IRect area = a_.drawnArea();
  const int left = int(std::clamp<int64_t>(area.minX, 0, frame_.w));
  return {left, int(std::clamp<int64_t>(area.maxX, left, frame_.w))};
}

void Ticker::shown(std::pair<int, int> rows, std::pair<int, int> columns) {
  if (screen_.w != frame_.w || screen_.h != frame_.h) {
    screen_ = frame_;
    return;
  }
  const int left = std::clamp(columns.first, 0, frame_.w), right = std::clamp(columns.second, left, frame_.w);
  for (int y = std::max(rows.first, 0); y < std::min(rows.second, frame_.h); y++) {
    const std::ptrdiff_t at = std::ptrdiff_t(y) * frame_.w;
    std::copy(frame_.px.begin() + at + left, frame_.px.begin() + at + right, screen_.px.begin() + at + left);
  }
}

}  // namespace recomp::shell
