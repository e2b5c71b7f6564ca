// SPDX-License-Identifier: MIT
// The desk against stand-ins on private buses: a dock listening for the
// launcher entry, a notification server on the session bus, logind on a
// second bus that serves as the system's, and a screen saver. What is sent
// and when, the click that raises the window, and the inhibitor's lock:
// held while a build runs, its descriptor closed when the build ends or the
// window goes, the screen saver when logind does not answer, a line in the
// log when neither does.
#include "shell/desk_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "base/log.h"
#include "privatebus.h"

namespace recomp::shell {
namespace {

using Bar = ui::Outside::Bar;
using Clock = Desk::Clock;
using State = Inhibitor::State;
using Heard = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

ui::Outside building() {
  ui::Outside o;
  o.building = true;
  o.who = "Skarncliff installer";
  o.why = "A build is running";
  o.title = "Skarncliff recomp installer";
  return o;
}

// logind's Manager: each Inhibit answered (after delay) with the write end
// of a new pipe, whose read end the test keeps; none when silent.
class Logind {
 public:
  Logind(const std::string& address, milliseconds delay = milliseconds(0), bool silent = false)
      : svc_(address, "org.freedesktop.login1", {}, [this, delay, silent](const Message& call) -> std::optional<Message> {
          if (silent) return std::nullopt;
          std::this_thread::sleep_for(delay);
          int p[2];
          if (pipe(p) != 0) return Message::errorTo(call, "org.freedesktop.DBus.Error.Failed", "no pipe");
          {
            std::lock_guard<std::mutex> l(mu_);
            locks_.push_back(p[0]);
          }
          Message r = Message::replyTo(call);
          r.descriptor(p[1]);
          close(p[1]);
          return r;
        }) {}
  ~Logind() {
    for (int fd : locks_) close(fd);
  }
  FakeService& svc() { return svc_; }
  // The read end of the lock handed out, once it has been (-1 until then).
  int lock(milliseconds wait = seconds(5)) {
    for (auto until = Clock::now() + wait; Clock::now() < until; std::this_thread::sleep_for(milliseconds(5))) {
      std::lock_guard<std::mutex> l(mu_);
      if (!locks_.empty()) return locks_.back();
    }
    return -1;
  }

 private:
  std::mutex mu_;
  std::vector<int> locks_;
  FakeService svc_;  // last: its thread ends before the rest goes
};

class DeskOnBuses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (session.address().empty() || system.address().empty()) GTEST_SKIP() << session.why() << system.why();
  }
  // Ticks the desk until done holds (or 5 s have passed).
  template <class F>
  bool tickUntil(BusDesk& d, F done) {
    for (auto until = Clock::now() + seconds(5); Clock::now() < until; std::this_thread::sleep_for(milliseconds(5))) {
      d.tick(Clock::now());
      if (done()) return true;
    }
    return false;
  }
  std::string log() const { return slurp(base::logPath()); }

  PrivateBus session, system;
  TempDir config;
  ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", session.address()},
                {"DBUS_SYSTEM_BUS_ADDRESS", system.address()},
                {"XDG_CONFIG_HOME", config.path()}};
};

TEST_F(DeskOnBuses, TheLauncherEntryFollowsTheBarAndNothingComesBeforeIt) {
  FakeService dock(session.address(), "", {"type='signal',interface='com.canonical.Unity.LauncherEntry'"});
  ASSERT_TRUE(dock.ready());
  const std::string entry = "Update(\"application://recomp-installer.desktop\", ";
  {
    BusDesk desk({nullptr, nullptr});
    desk.bar(Bar::kNone, 0);
    desk.tick(Clock::now());
    desk.bar(Bar::kBusy, 0);
    ASSERT_TRUE(dock.waitFor(1));
    EXPECT_EQ(dock.heard(), Heard{entry + R"({"progress": 0, "progress-visible": true, "urgent": false}))"})
        << "nothing before there is a bar";
    desk.bar(Bar::kShare, 0.25);
    desk.bar(Bar::kShare, 0.25);
    desk.bar(Bar::kFailed, 0);
    ui::Outside o = building();
    o.text = "The build stopped: Missing tools";
    desk.tell(o);  // no notification server: only the entry
    desk.front();
  }
  ASSERT_TRUE(dock.waitFor(6));
  EXPECT_EQ(dock.heard(), (Heard{
                              entry + R"({"progress": 0, "progress-visible": true, "urgent": false}))",
                              entry + R"({"progress": 0.25, "progress-visible": true, "urgent": false}))",
                              entry + R"({"progress": 0, "progress-visible": false, "urgent": false}))",
                              entry + R"({"progress": 0, "progress-visible": false, "urgent": true}))",
                              entry + R"({"progress": 0, "progress-visible": false, "urgent": false}))",
                              entry + R"({"progress": 0, "progress-visible": false, "urgent": false}))",
                          }));
}

TEST_F(DeskOnBuses, ABuildsEndIsNotifiedAndTheClickBringsTheWindowForward) {
  FakeService server(session.address(), "org.freedesktop.Notifications", {}, [](const Message& call) {
    Message r = Message::replyTo(call);
    if (call.member() == "Notify") r.arg(uint32_t(42));
    return std::optional<Message>(std::move(r));
  });
  ASSERT_TRUE(server.ready());
  int flashed = 0, raised = 0;
  BusDesk desk({[&] { flashed++; }, [&] { raised++; }});
  ui::Outside o = building();
  o.failed = true;
  o.text = "The build stopped: Missing tools";
  desk.tell(o);
  EXPECT_EQ(flashed, 1);
  ASSERT_TRUE(server.waitFor(1));
  EXPECT_EQ(server.heard()[0],
            R"(Notify("Skarncliff recomp installer", 0, "recomp-installer", "The build stopped: Missing tools", "", )"
            R"(["default", "Show"], {"desktop-entry": "recomp-installer", "urgency": 2}, -1))");
  // Another program's notification clicked, then ours.
  for (uint32_t id : {41u, 42u}) {
    Message click = Message::signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    click.arg(id).arg("default");
    server.emit(std::move(click));
  }
  EXPECT_TRUE(tickUntil(desk, [&] { return raised > 0; }));
  for (int i = 0; i < 10; i++) desk.tick(Clock::now());
  EXPECT_EQ(raised, 1);
  desk.front();  // the window came forward: the notification has had its say
  ASSERT_TRUE(server.waitFor(2));
  EXPECT_EQ(server.heard()[1], "CloseNotification(42)");
}

TEST_F(DeskOnBuses, WithoutANotificationServerNothingWaitsOrStarts) {
  int flashed = 0;
  BusDesk desk({[&] { flashed++; }, nullptr});
  ui::Outside o = building();
  o.text = "Skarncliff is built. Press Play to start it.";
  desk.tell(o);
  EXPECT_EQ(flashed, 1) << "the button asks for attention all the same";
  EXPECT_TRUE(tickUntil(desk, [&] { return log().find("desktop: no notification: ") != std::string::npos; }))
      << log();
}

// The lock is let go when the build ends (release: done, failure and
// cancel alike) and when the window goes with the desk (close).
TEST_F(DeskOnBuses, LogindsLockIsHeldUntilTheBuildEndsOrTheWindowGoes) {
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "the window closed" : "the build ended");
    Logind logind(system.address());
    ASSERT_TRUE(logind.svc().ready());
    auto desk = std::make_unique<BusDesk>(BusDesk::Window{});
    desk->hold(building());
    ASSERT_TRUE(logind.svc().waitFor(1));
    EXPECT_EQ(logind.svc().heard(),
              Heard{R"(Inhibit("sleep:idle", "Skarncliff installer", "A build is running", "block"))"});
    EXPECT_TRUE(tickUntil(*desk, [&] { return desk->inhibitor().state() == State::kLogind; }));
    const int lock = logind.lock();
    ASSERT_GE(lock, 0);
    EXPECT_FALSE(closedWithin(lock, milliseconds(50))) << "held while the build runs";
    if (byClose) {
      desk.reset();
    } else {
      desk->release();
      EXPECT_EQ(desk->inhibitor().state(), State::kNone);
    }
    EXPECT_TRUE(closedWithin(lock, seconds(5)));
  }
  EXPECT_NE(log().find("sleep held off while building: logind's lock"), std::string::npos) << log();
}

TEST_F(DeskOnBuses, ALockThatComesAfterTheBuildEndedIsLetGo) {
  Logind logind(system.address(), milliseconds(300));
  ASSERT_TRUE(logind.svc().ready());
  BusDesk desk({nullptr, nullptr});
  desk.hold(building());
  EXPECT_EQ(desk.inhibitor().state(), State::kAskingLogind);
  desk.release();  // a build that stopped at once
  const int lock = logind.lock();
  ASSERT_GE(lock, 0);
  EXPECT_TRUE(closedWithin(lock, seconds(5)));
  EXPECT_EQ(desk.inhibitor().state(), State::kNone);
}

// The screen saver's inhibition: when logind is not there, and when it
// does not answer in time.
TEST_F(DeskOnBuses, TheScreenSaverWhenLogindDoesNotAnswer) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "logind does not answer" : "no logind");
    std::optional<Logind> logind;
    if (silent) logind.emplace(system.address(), milliseconds(0), true);
    FakeService saver(session.address(), "org.freedesktop.ScreenSaver", {}, [](const Message& call) {
      Message r = Message::replyTo(call);
      if (call.member() == "Inhibit") r.arg(uint32_t(7));
      return std::optional<Message>(std::move(r));
    });
    ASSERT_TRUE(saver.ready());
    BusDesk desk({nullptr, nullptr});
    desk.hold(building());
    if (silent) {
      ASSERT_TRUE(logind->svc().waitFor(1));
      desk.tick(Clock::now() + Inhibitor::kAnswerTime + seconds(1));  // later than an answer may be
    }
    EXPECT_TRUE(tickUntil(desk, [&] { return desk.inhibitor().state() == State::kScreenSaver; }));
    EXPECT_EQ(saver.heard(), Heard{R"(Inhibit("Skarncliff installer", "A build is running"))"});
    desk.release();
    ASSERT_TRUE(saver.waitFor(2));
    EXPECT_EQ(saver.heard()[1], "UnInhibit(7)");
  }
}

TEST_F(DeskOnBuses, WhereNeitherAnswersTheLogSaysSo) {
  ScopedEnv noSystem{{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + config.path() + "/no-bus"}};
  BusDesk desk({nullptr, nullptr});
  desk.hold(building());
  EXPECT_TRUE(tickUntil(desk, [&] { return desk.inhibitor().state() == State::kNotHeld; }));
  const std::string l = log();
  EXPECT_NE(l.find("sleep could not be held off while building (logind: "), std::string::npos) << l;
  EXPECT_NE(l.find("; screen saver: "), std::string::npos) << l;
  desk.release();
}

}  // namespace
}  // namespace recomp::shell
