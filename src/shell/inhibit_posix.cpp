// SPDX-License-Identifier: MIT
#include "base/log.h"
#include "shell/desk_posix.h"

namespace recomp::shell {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";

}  // namespace

void Inhibitor::hold(const std::string& who, const std::string& why, Clock::time_point now) {
  release();
  who_ = who;
  why_ = why;
  tried_.clear();
  std::string failed;
  system_ = Bus::open(Bus::Kind::kSystem, kHelloTime, &failed);
  if (system_) {
    Message m = Message::call(kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit");
    m.arg("sleep:idle").arg(who).arg(why).arg("block").noAutoStart();
    serial_ = system_->send(m);
    if (serial_) {
      state_ = State::kAskingLogind;
      deadline_ = now + kAnswerTime;
      return;
    }
    failed = "the call could not be sent";
  }
  tried_ = "logind: " + failed;
  system_.reset();
  askScreenSaver(now);
}

void Inhibitor::askScreenSaver(Clock::time_point now) {
  system_.reset();
  Bus* s = session_();
  if (!s) return giveUp("no session bus");
  Message m = Message::call(kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "Inhibit");
  m.arg(who_).arg(why_).noAutoStart();
  serial_ = s->send(m);
  if (!serial_) return giveUp("the screen saver's call could not be sent");
  state_ = State::kAskingScreenSaver;
  deadline_ = now + kAnswerTime;
}

void Inhibitor::giveUp(const std::string& why) {
  state_ = State::kNotHeld;
  serial_ = 0;
  base::note("sleep could not be held off while building (" + tried_ + "; screen saver: " + why + ")");
}

void Inhibitor::release() {
  if (state_ == State::kLogind) base::note("sleep: logind's lock let go");
  lock_.reset();
  // A late answer of logind's goes with the connection, and the
  // descriptor in it is closed with it.
  system_.reset();
  if (state_ == State::kScreenSaver) {
    if (Bus* s = session_()) {
      Message m = Message::call(kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "UnInhibit");
      m.arg(cookie_).noAutoStart().noReply();
      s->send(m);
    }
  }
  if (state_ == State::kAskingScreenSaver) dropped_ = serial_;
  state_ = State::kNone;
  serial_ = 0;
  cookie_ = 0;
}

bool Inhibitor::answer(const Message& m) {
  const uint32_t to = m.replySerial();
  if (to == 0 || (to != serial_ && to != dropped_) || m.type() == Message::Type::kSignal) return false;
  const std::vector<Value> args = m.args();
  const bool gotCookie = m.type() == Message::Type::kReply && !args.empty() && std::holds_alternative<uint32_t>(args[0]);
  if (to == dropped_) {
    dropped_ = 0;
    // Held for a build that has ended meanwhile: given back at once.
    if (gotCookie) {
      if (Bus* s = session_()) {
        Message un = Message::call(kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "UnInhibit");
        un.arg(std::get<uint32_t>(args[0])).noAutoStart().noReply();
        s->send(un);
      }
    }
    return true;
  }
  if (state_ != State::kAskingScreenSaver) return false;
  if (!gotCookie) {
    giveUp(m.text());
    return true;
  }
  cookie_ = std::get<uint32_t>(args[0]);
  state_ = State::kScreenSaver;
  serial_ = 0;
  base::note("sleep held off while building: the screen saver's inhibition (" + tried_ + ")");
  return true;
}

void Inhibitor::tick(Clock::time_point now) {
  if (state_ == State::kAskingLogind) {
    for (Message& m : system_->take()) {
      if (m.replySerial() != serial_ || m.type() == Message::Type::kSignal) continue;
      const std::vector<Value> args = m.args();
      if (m.type() == Message::Type::kReply && !args.empty() &&
          std::holds_alternative<std::shared_ptr<const Descriptor>>(args[0])) {
        lock_ = std::get<std::shared_ptr<const Descriptor>>(args[0]);
        state_ = State::kLogind;
        serial_ = 0;
        system_.reset();  // the descriptor is the lock; the connection is not needed
        base::note("sleep held off while building: logind's lock");
        return;
      }
      tried_ = "logind: " + m.text();
      return askScreenSaver(now);
    }
    if (now >= deadline_) {
      tried_ = "logind: no answer";
      return askScreenSaver(now);
    }
  }
  if (state_ == State::kAskingScreenSaver && now >= deadline_) {
    dropped_ = serial_;
    giveUp("no answer");
  }
}

}  // namespace recomp::shell
