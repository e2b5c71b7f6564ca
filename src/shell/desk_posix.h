// SPDX-License-Identifier: MIT
// The desk on Linux and the other systems with D-Bus (shell/desk.h): the
// launcher entry's progress for docks that show one
// (com.canonical.Unity.LauncherEntry, for application://<our desktop
// file>), the system's notifications (org.freedesktop.Notifications, where
// a server runs), both on the session bus; sleep held off while a build
// runs (Inhibitor); and the window's attention and raising, which the
// shell does with SDL. Nothing of it connects to a bus before a build
// starts, and no bus or service is ever started for it. No call waits for
// its answer but the hello of a new connection: answers are read each tick.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/bus.h"
#include "shell/desk.h"

namespace recomp::shell {

// How long a new connection's hello is waited for, on the UI thread.
inline constexpr Bus::ms kHelloTime{500};

// Sleep held off while a build runs: an inhibitor lock from logind
// (org.freedesktop.login1.Manager.Inhibit "sleep:idle", mode "block") on
// the system bus, whose descriptor is held until release; where logind
// does not answer, the session's screen saver
// (org.freedesktop.ScreenSaver.Inhibit, its cookie given back at release);
// where neither does, a line in the log says that sleep could not be held
// off. An answer that comes after release is let go at once.
class Inhibitor {
 public:
  using Clock = Desk::Clock;
  // How long each answer is waited for before the next way is tried.
  static constexpr Clock::duration kAnswerTime = std::chrono::seconds(5);
  enum class State { kNone, kAskingLogind, kLogind, kAskingScreenSaver, kScreenSaver, kNotHeld };

  // session gives the desk's session bus connection (null: none).
  explicit Inhibitor(std::function<Bus*()> session) : session_(std::move(session)) {}
  ~Inhibitor() { release(); }
  Inhibitor(const Inhibitor&) = delete;
  Inhibitor& operator=(const Inhibitor&) = delete;

  void hold(const std::string& who, const std::string& why, Clock::time_point now);
  void release();
  // A message from the session bus: true when it was the screen saver's
  // answer, which this takes.
  bool answer(const Message& m);
  // Each tick: logind's answer, and answers that are late.
  void tick(Clock::time_point now);
  State state() const { return state_; }

 private:
  void askScreenSaver(Clock::time_point now);
  void giveUp(const std::string& why);

  std::function<Bus*()> session_;
  State state_ = State::kNone;
  std::string who_, why_, tried_;  // tried_: why the ways tried so far failed
  std::unique_ptr<Bus> system_;    // while logind's answer is awaited
  uint32_t serial_ = 0;            // of the call awaiting its answer
  uint32_t dropped_ = 0;           // of a screen saver's call given up on: its cookie goes back
  Clock::time_point deadline_;
  std::shared_ptr<const Descriptor> lock_;  // logind's
  uint32_t cookie_ = 0;                     // the screen saver's
};

class BusDesk final : public Desk {
 public:
  // What the shell does to the window.
  struct Window {
    std::function<void()> flash;  // asks for attention until the window has the focus
    std::function<void()> raise;  // brings it forward
  };
  static constexpr const char* kAppUri = "application://recomp-installer.desktop";
  static constexpr const char* kEntryPath = "/com/canonical/unity/launcherentry/recomp_installer";

  explicit BusDesk(Window w) : w_(std::move(w)), inhibitor_([this] { return session(); }) {}
  // Takes the progress off the launcher, closes the notification and lets
  // go of the lock.
  ~BusDesk() override;

  void bar(ui::Outside::Bar kind, double share) override;
  void tell(const ui::Outside& o) override;
  void front() override;
  void hold(const ui::Outside& o) override;
  void release() override;
  void tick(Clock::time_point now) override;

  const Inhibitor& inhibitor() const { return inhibitor_; }

 private:
  // The session bus, connected at the first need after a build's start.
  Bus* session();
  void sendEntry();
  void closeNotification();

  Window w_;
  std::unique_ptr<Bus> session_;
  bool sessionTried_ = false;
  // The launcher entry as it should be, and whether it was ever sent.
  bool visible_ = false, urgent_ = false, entrySent_ = false;
  double progress_ = 0;
  uint32_t notifySerial_ = 0;               // Notify's, until its answer
  std::optional<uint32_t> notification_;    // the notification on show
  Inhibitor inhibitor_;
};

}  // namespace recomp::shell
