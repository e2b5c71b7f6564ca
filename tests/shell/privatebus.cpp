// SPDX-License-Identifier: MIT
#include "privatebus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace recomp::shell {

PrivateBus::PrivateBus() {
  const std::string socket = dir_.path() + "/bus";
  const std::string config = dir_.file("bus.conf",
                                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                       "<busconfig>\n"
                                       "  <type>session</type>\n"
                                       "  <listen>unix:path=" + socket + "</listen>\n"
                                       "  <auth>EXTERNAL</auth>\n"
                                       "  <policy context=\"default\">\n"
                                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                       "    <allow eavesdrop=\"true\"/>\n"
                                       "    <allow own=\"*\"/>\n"
                                       "  </policy>\n"
                                       "</busconfig>\n");
  const std::string configArg = "--config-file=" + config;
  const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    pid_ = -1;
    why_ = "dbus-daemon could not be started (is dbus-daemon installed?)";
    return;
  }
  for (int i = 0; i < 500; i++) {
    struct stat st {};
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      address_ = "unix:path=" + socket;
      return;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why_ = "dbus-daemon made no socket";
}

PrivateBus::~PrivateBus() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

FakeService::FakeService(const std::string& address, const std::string& name, std::vector<std::string> rules,
                         Answer answer)
    : answer_(std::move(answer)) {
  bus_ = Bus::connect(address, std::chrono::seconds(5));
  if (!bus_ || (!name.empty() && !bus_->own(name, std::chrono::seconds(5)))) return;
  for (const std::string& r : rules) bus_->listen(r);
  // The rules are in place once the bus has answered a call after them.
  Message ping = Message::call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
  if (!bus_->call(ping, std::chrono::seconds(5))) return;
  ready_ = true;
  thread_ = std::thread([this] { serve(); });
}

FakeService::~FakeService() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

void FakeService::serve() {
  for (;;) {
    std::vector<Message> out;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (stop_) return;
      out.swap(outbox_);
    }
    for (Message& m : out) bus_->send(m);
    for (Message& m : bus_->take(std::chrono::milliseconds(10))) {
      const Message::Type t = m.type();
      if (t != Message::Type::kCall && t != Message::Type::kSignal) continue;
      if (m.sender() == "org.freedesktop.DBus") continue;  // NameAcquired and the like
      {
        std::lock_guard<std::mutex> l(mu_);
        heard_.push_back(m.text());
      }
      cv_.notify_all();
      if (t != Message::Type::kCall) continue;
      std::optional<Message> reply = answer_ ? answer_(m) : std::optional<Message>(Message::replyTo(m));
      if (reply) bus_->send(*reply);
    }
  }
}

std::vector<std::string> FakeService::heard() const {
  std::lock_guard<std::mutex> l(mu_);
  return heard_;
}

bool FakeService::waitFor(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, timeout, [&] { return heard_.size() >= n; });
}

void FakeService::emit(Message m) {
  std::lock_guard<std::mutex> l(mu_);
  outbox_.push_back(std::move(m));
}

bool closedWithin(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, int(timeout.count())) <= 0) return false;
  char c;
  return read(fd, &c, 1) == 0;
}

}  // namespace recomp::shell
