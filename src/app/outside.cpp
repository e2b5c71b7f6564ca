// SPDX-License-Identifier: MIT
// What the program shows outside its window (ui/outside.h), from the flow
// and the frame on screen: the work screen's bar on the taskbar, the
// failure's red, the words of a build's end, the computer kept awake while
// a build runs.
#include "app/flow.h"

namespace recomp::app {

using Bar = ui::Outside::Bar;
using ui::Screen;

ui::Outside Flow::outside(const ui::View& v) const {
  ui::Outside o;
  if (screen_ == Screen::kWork) {
    const std::optional<double> share = ui::barShare(v);
    o.bar = share ? Bar::kShare : Bar::kBusy;
    o.share = share.value_or(0);
  } else if (screen_ == Screen::kFail) {
    o.bar = Bar::kFailed;
  }
  o.building = building_;
  o.who = m_.title + " installer";
  o.why = "A build is running";
  o.shutdownReason = "A build of " + m_.title + " is running";
  o.ended = ended_;
  o.title = m_.title + " recomp installer";
  // The words of the screen the build's end has shown.
  if (screen_ == Screen::kDone) {
    o.text = m_.title + " is built. Press Play to start it.";
  } else if (screen_ == Screen::kFail) {
    o.failed = true;
    o.text = "The build stopped: " + v.reason;
  }
  return o;
}

}  // namespace recomp::app
