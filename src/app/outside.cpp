// SPDX-License-Identifier: MIT
// What the program shows outside its window (ui/outside.h), from the flow
// and the frame on screen: the work screen's bar on the taskbar, the
// failure's red, the words of a build's end, the computer kept awake while
// a build runs.
#include "app/flow.h"

namespace recomp::app {

using base::tr;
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
  const std::string title = m_.localTitle();
  // TRANSLATORS: who holds off sleep and shut-down, as the system names it: "Dravenhold installer".
  o.who = tr("{title} installer", {{"title", title}});
  // TRANSLATORS: why sleep is held off while a build runs.
  o.why = tr("A build is running");
  // TRANSLATORS: why a shut-down or sign-out waits, as Windows shows it.
  o.shutdownReason = tr("A build of {title} is running", {{"title", title}});
  o.ended = ended_;
  // TRANSLATORS: the title of the notifications, and the notification area's tip.
  o.title = tr("{title} recomp installer", {{"title", title}});
  // The words of the screen the build's end has shown.
  if (screen_ == Screen::kDone) {
    o.text = tr("{title} is built. Press Play to start it.", {{"title", title}});
  } else if (screen_ == Screen::kFail) {
    o.failed = true;
    // TRANSLATORS: a notification; {reason} is the failure screen's, a whole sentence.
    o.text = tr("The build stopped: {reason}", {{"reason", v.reason}});
  }
  return o;
}

}  // namespace recomp::app
