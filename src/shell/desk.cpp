// SPDX-License-Identifier: MIT
#include "shell/desk.h"

namespace recomp::shell {

using Bar = ui::Outside::Bar;

// Compares each tick's state with the last one and calls Desk only for differences. A share held
// back by kShareGap leaves share_ unchanged, so a later tick sends the newest value. An end seen
// while in front is recorded but never told.
void DeskNotifier::update(const ui::Outside& o, bool inFront, Clock::time_point now) {
  if (!started_) {
    started_ = true;
    ended_ = o.ended;  // what ended before the window opened is no news
  }
  if (o.bar != bar_) {
    bar_ = o.bar;
    share_ = o.share;
    desk_.bar(bar_, share_);
    shareTold_ = now;
  } else if (bar_ == Bar::kShare && o.share != share_ && (!shareTold_ || now - *shareTold_ >= kShareGap)) {
    share_ = o.share;
    desk_.bar(bar_, share_);
    shareTold_ = now;
  }
  if (o.building != holding_) {
    holding_ = o.building;
    if (holding_) {
      desk_.hold(o);
    } else {
      desk_.release();
    }
  }
  if (o.ended != ended_) {
    ended_ = o.ended;
    if (!inFront) {
      desk_.tell(o);
      told_ = true;
    }
  } else if (told_ && inFront) {
    told_ = false;
    desk_.front();
  }
  desk_.tick(now);
}

}  // namespace recomp::shell
