// SPDX-License-Identifier: MIT
// D-Bus of the test's own: a real dbus-daemon on a private bus in a
// temporary folder, and fake services on it, each served by a thread of
// its own through shell::Bus: a name, an answer for each call, and every
// call and signal it saw written down as text (Message::text).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/bus.h"
#include "support/testutil.h"

namespace recomp::shell {

class PrivateBus {
 public:
  // Starts the daemon and waits for its socket; address() is empty, and
  // why() says why, when it cannot.
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }
  const std::string& why() const { return why_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_, why_;
};

class FakeService {
 public:
  // The answer to a call: a reply or an error made with Message's
  // makers, or none (the caller waits in vain).
  using Answer = std::function<std::optional<Message>(const Message& call)>;

  // On the bus at address: owns name (none: a listener only), hears the
  // signals that match rules, and answers each call with answer (none:
  // an empty reply).
  FakeService(const std::string& address, const std::string& name, std::vector<std::string> rules = {},
              Answer answer = nullptr);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;
  bool ready() const { return ready_; }  // connected, with its name

  // Each call and signal heard, in order, as text: "Notify(...)".
  std::vector<std::string> heard() const;
  // Waits until n have been heard; false when they do not come in time.
  bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Sends m from the service's connection (a signal).
  void emit(Message m);

 private:
  void serve();

  std::unique_ptr<Bus> bus_;
  Answer answer_;
  bool ready_ = false;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> heard_;
  std::vector<Message> outbox_;
  bool stop_ = false;
  std::thread thread_;
};

// Whether the far end of a pipe whose read end is fd has been closed by
// every holder: the read gives its end within timeout.
bool closedWithin(int fd, std::chrono::milliseconds timeout);

}  // namespace recomp::shell
