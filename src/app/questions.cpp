// SPDX-License-Identifier: MIT
// The flow's questions: closing while a build runs, and building with less
// room on the disk than the manifest says a build needs.
#include "app/questions.h"

#include "app/flow.h"
#include "base/numbers.h"

namespace recomp::app {

using base::tr;
using ui::Ask;
using ui::Screen;

bool roomShort(const base::Room& r, uint64_t need) { return need > 0 && r.free < need; }

namespace {

std::string freeText(const base::Room& r) { return base::localDriveSize(r.free, base::Rounding::kDown); }
std::string needText(uint64_t need) { return base::localDriveSize(need, base::Rounding::kUp); }

}  // namespace

std::string roomText(const base::Room& r, uint64_t need) {
  // TRANSLATORS: the room free on the build folder's disk, such as "41.2 GB free".
  if (!roomShort(r, need)) return tr("{free} free", {{"free", freeText(r)}});
  return tr("Only {free} free: the build needs about {need}", {{"free", freeText(r)}, {"need", needText(need)}});
}

std::string roomQuestion(const base::Room& r, uint64_t need) {
  // TRANSLATORS: {disk} is the disk's name, such as D: or /home.
  return tr("The build needs about {need} and {free} is free on {disk}. Build anyway?",
            {{"need", needText(need)}, {"free", freeText(r)}, {"disk", r.volume}});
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
  if (ask_ == Ask::kClose) v.question = tr(kCloseQuestion);
  if (ask_ == Ask::kRoom && room_) v.question = roomQuestion(*room_, m_.space);
}

}  // namespace recomp::app
