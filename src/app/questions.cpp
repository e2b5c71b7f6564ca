// SPDX-License-Identifier: MIT
// The flow's questions: closing while a build runs, and building with less
// room on the disk than the manifest says a build needs.
#include "app/questions.h"

#include "app/flow.h"
#include "base/text.h"

namespace recomp::app {

using ui::Ask;
using ui::Screen;

std::string sizeText(uint64_t bytes, bool up) {
  constexpr uint64_t kMB = uint64_t(1) << 20, kGB = uint64_t(1) << 30;
  const uint64_t part = (bytes % kGB) * 10;  // under 2^34
  const uint64_t tenths = bytes / kGB * 10 + part / kGB + (up && part % kGB ? 1 : 0);
  if (tenths >= 10) return base::strf("%llu.%llu GB", (unsigned long long)(tenths / 10), (unsigned long long)(tenths % 10));
  const uint64_t mb = bytes / kMB + (up && bytes % kMB ? 1 : 0);
  // 1023.9 MB rounded up is a whole GB.
  if (mb >= 1024) return "1.0 GB";
  return base::strf("%llu MB", (unsigned long long)mb);
}

bool roomShort(const base::Room& r, uint64_t need) { return need > 0 && r.free < need; }

std::string roomText(const base::Room& r, uint64_t need) {
  if (!roomShort(r, need)) return sizeText(r.free, false) + " free";
  return "Only " + sizeText(r.free, false) + " free: the build needs about " + sizeText(need, true);
}

std::string roomQuestion(const base::Room& r, uint64_t need) {
  return "The build needs about " + sizeText(need, true) + " and " + sizeText(r.free, false) + " is free on " +
         r.volume + ". Build anyway?";
}

void Flow::closeWindow() {
  if (!building_) {
    closing_ = true;
  } else {
    // Asked again while asking: the second press keeps building.
    ask_ = ask_ == Ask::kClose ? Ask::kNone : Ask::kClose;
  }
}

void Flow::answer(bool yes) {
  if (ask_ == Ask::kClose) {
    ask_ = Ask::kNone;
    closing_ = yes;
  } else if (ask_ == Ask::kRoom) {
    if (yes) build();  // which, asked again, builds
    ask_ = Ask::kNone;
  }
}

void Flow::readRoom() { room_ = fx_.freeRoom(st_.root); }

// Before a build from the start screen: asks when the room is short; the
// question answered with yes lets the next call through.
bool Flow::askAboutRoom() {
  if (ask_ == Ask::kRoom) {
    ask_ = Ask::kNone;
    return false;
  }
  if (screen_ != Screen::kStart || !room_ || !roomShort(*room_, m_.space)) return false;
  ask_ = Ask::kRoom;
  return true;
}

void Flow::viewQuestion(ui::View& v) const {
  if (screen_ == Screen::kStart && room_) {
    v.room = roomText(*room_, m_.space);
    v.roomShort = roomShort(*room_, m_.space);
  }
  v.ask = ask_;
  if (ask_ == Ask::kClose) v.question = kCloseQuestion;
  if (ask_ == Ask::kRoom && room_) v.question = roomQuestion(*room_, m_.space);
}

}  // namespace recomp::app
