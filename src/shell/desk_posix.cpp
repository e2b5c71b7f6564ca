// SPDX-License-Identifier: MIT
#include "shell/desk_posix.h"

#include "base/lang.h"
#include "base/log.h"

namespace recomp::shell {

using Bar = ui::Outside::Bar;

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

}  // namespace

BusDesk::~BusDesk() {
  closeNotification();
  if (entrySent_ && session_) {
    visible_ = urgent_ = false;
    sendEntry();
  }
}

Bus* BusDesk::session() {
  if (!session_ && !sessionTried_) {
    sessionTried_ = true;
    std::string why;
    session_ = Bus::open(Bus::Kind::kSession, kHelloTime, &why);
    if (session_) {
      // A click on our notification, or its end.
      session_->listen(std::string("type='signal',interface='") + kNotifications + "'");
    } else if (Bus::address(Bus::Kind::kSession)) {
      base::note("desktop: the session bus did not answer: " + why);
    }
  }
  return session_.get();
}

void BusDesk::sendEntry() {
  Bus* s = session();
  if (!s) return;
  Message m = Message::signal(kEntryPath, "com.canonical.Unity.LauncherEntry", "Update");
  m.arg(kAppUri).arg(Dict{{"progress", progress_}, {"progress-visible", visible_}, {"urgent", urgent_}});
  if (s->send(m)) entrySent_ = true;
}

void BusDesk::bar(Bar kind, double share) {
  const bool visible = kind == Bar::kBusy || kind == Bar::kShare;
  // Docks show no bar of unknown length: an empty one says that work goes on.
  const double progress = kind == Bar::kShare ? share : 0;
  if (visible == visible_ && progress == progress_) return;
  visible_ = visible;
  progress_ = progress;
  // Nothing is sent before there is something to show.
  if (visible_ || entrySent_) sendEntry();
}

void BusDesk::tell(const ui::Outside& o) {
  if (w_.flash) w_.flash();
  urgent_ = true;
  sendEntry();
  Bus* s = session();
  if (!s) return;
  closeNotification();
  // The words are the summary, which servers show as plain text: a reason
  // with "<" or "&" in it needs no markup's escapes.
  Message m = Message::call(kNotifications, kNotificationsPath, kNotifications, "Notify");
  m.arg(o.title).arg(uint32_t(0)).arg("recomp-installer").arg(o.text).arg("");
  // TRANSLATORS: a notification's action that brings the installer's window to the front.
  m.arg(std::vector<std::string>{"default", std::string(base::tr("Show"))});
  m.arg(Dict{{"desktop-entry", std::string("recomp-installer")}, {"urgency", uint8_t(o.failed ? 2 : 1)}});
  m.arg(int32_t(-1)).noAutoStart();
  notifySerial_ = s->send(m);
}

void BusDesk::closeNotification() {
  if (!notification_ || !session_) return;
  Message m = Message::call(kNotifications, kNotificationsPath, kNotifications, "CloseNotification");
  m.arg(*notification_).noAutoStart().noReply();
  session_->send(m);
  notification_.reset();
}

void BusDesk::front() {
  urgent_ = false;
  if (entrySent_) sendEntry();
  closeNotification();
}

void BusDesk::hold(const ui::Outside& o) {
  if (!session_) sessionTried_ = false;  // a new build may find a bus that was not there before
  inhibitor_.hold(o.who, o.why, Clock::now());
}

void BusDesk::release() { inhibitor_.release(); }

void BusDesk::tick(Clock::time_point now) {
  if (session_) {
    for (Message& m : session_->take()) {
      if (inhibitor_.answer(m)) continue;
      const std::vector<Value> args = m.args();
      if (notifySerial_ && m.replySerial() == notifySerial_ && m.type() != Message::Type::kSignal) {
        notifySerial_ = 0;
        if (m.type() == Message::Type::kReply && !args.empty() && std::holds_alternative<uint32_t>(args[0])) {
          notification_ = std::get<uint32_t>(args[0]);
        } else {
          base::note("desktop: no notification: " + m.text());
        }
      } else if (notification_ && !args.empty() && args[0] == Value(*notification_)) {
        if (m.is(kNotifications, "ActionInvoked")) {
          if (w_.raise) w_.raise();
        } else if (m.is(kNotifications, "NotificationClosed")) {
          notification_.reset();
        }
      } else if (m.is("org.freedesktop.DBus.Local", "Disconnected")) {
        session_.reset();
        sessionTried_ = false;
        notification_.reset();
        entrySent_ = false;
        break;
      }
    }
  }
  inhibitor_.tick(now);
}

}  // namespace recomp::shell
