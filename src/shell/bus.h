// SPDX-License-Identifier: MIT
// D-Bus through libdbus, in one place: a private connection to a bus, the
// messages sent and read, a method call with a time-out, signals, and
// descriptors passed in replies. The notifications, the launcher entry,
// the inhibitor lock and the accessibility bridge's question whether the
// desktop's accessibility is on all speak through it (bus_posix.cpp; there
// is none on Windows).
//
// A bus is never started here: without an address in the environment (or
// the user's bus socket, or the system's), there is none, and an address
// that would launch one (autolaunch:) counts as none. Each connection
// belongs to the thread that uses it.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace recomp::shell {

// A descriptor that came in a message: closed when the last copy goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

// One basic argument; a variant is read as the value inside it. A string
// is sent as a string (an object path is read as one too).
using Value = std::variant<bool, uint8_t, int32_t, uint32_t, double, std::string, std::shared_ptr<const Descriptor>>;
// A dictionary of variants (a{sv}), in the order given.
using Dict = std::vector<std::pair<std::string, Value>>;

class Message {
 public:
  enum class Type { kCall, kReply, kError, kSignal, kOther };

  static Message call(const std::string& dest, const std::string& path, const std::string& iface,
                      const std::string& method);
  static Message signal(const std::string& path, const std::string& iface, const std::string& member);
  static Message replyTo(const Message& call);
  static Message errorTo(const Message& call, const std::string& name, const std::string& text);
  // Takes over a reference to m.
  explicit Message(DBusMessage* m) : m_(m) {}
  Message(Message&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
  Message& operator=(Message&& o) noexcept;
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // --- writing ---
  Message& arg(const Value& v);
  // The basic types by name, so that a 0 is never taken for a string.
  Message& arg(const std::string& s) { return arg(Value(s)); }
  Message& arg(const char* s) { return arg(Value(std::string(s))); }
  Message& arg(bool b) { return arg(Value(b)); }
  Message& arg(uint8_t n) { return arg(Value(n)); }
  Message& arg(int32_t n) { return arg(Value(n)); }
  Message& arg(uint32_t n) { return arg(Value(n)); }
  Message& arg(double d) { return arg(Value(d)); }
  Message& arg(const std::vector<std::string>& strings);  // as
  Message& arg(const Dict& d);                             // a{sv}
  // A value inside a variant (v), as a property is answered.
  Message& variant(const Value& v);
  // A descriptor of the sender's, passed as one (h); the message holds a
  // copy of it, so the caller may close its own.
  Message& descriptor(int fd);
  // A call that no service is started for: it reaches one that runs, or fails.
  Message& noAutoStart();
  // A call whose reply nobody reads (the bus sends none).
  Message& noReply();

  // --- reading ---
  Type type() const;
  std::string path() const, iface() const, member() const, sender() const, errorName() const;
  uint32_t serial() const;
  uint32_t replySerial() const;  // a reply's or an error's: the call's serial
  bool is(const char* iface, const char* member) const;
  // The arguments of basic types, in order (a variant's content for a
  // variant); an array or a structure ends the list.
  std::vector<Value> args() const;
  // The whole message as text, for logs and tests: the member and every
  // argument, "Notify(\"a\", 0, [\"default\", \"Open\"], {\"urgency\": 1})";
  // an error is its name and text.
  std::string text() const;

  DBusMessage* raw() const { return m_; }

 private:
  DBusMessage* m_ = nullptr;
};

class Bus {
 public:
  enum class Kind { kSession, kSystem };
  using ms = std::chrono::milliseconds;

  // Where the bus of kind k is: DBUS_SESSION_BUS_ADDRESS or the user's
  // bus socket ($XDG_RUNTIME_DIR/bus); DBUS_SYSTEM_BUS_ADDRESS or the
  // system's socket. None when it is not there.
  static std::optional<std::string> address(Kind k);
  // Connects and says hello, waiting up to timeout for the bus's answer.
  // Null when there is no such bus or it does not answer; why says what
  // went wrong.
  static std::unique_ptr<Bus> open(Kind k, ms timeout, std::string* why = nullptr);
  static std::unique_ptr<Bus> connect(const std::string& address, ms timeout, std::string* why = nullptr);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Sends m without waiting; returns its serial, which a reply names.
  uint32_t send(Message& m);
  // Sends a call and waits up to timeout for its reply: none when it
  // does not come in time or is an error (why says which). What else
  // arrives meanwhile is kept for take.
  std::optional<Message> call(Message& m, ms timeout, std::string* why = nullptr);
  // Signals matching rule reach take from now on; no answer is waited for.
  void listen(const std::string& rule);
  // Asks for a well-known name, waiting up to timeout: the tests' services.
  bool own(const std::string& name, ms timeout);
  // The messages that have come (replies, errors, signals, calls to us),
  // waiting up to wait for the first when none has.
  std::vector<Message> take(ms wait = ms(0));
  // The connection can pass descriptors (a Unix socket on both sides).
  bool passesDescriptors() const;
  const std::string& name() const { return name_; }  // the unique name the bus gave

 private:
  explicit Bus(DBusConnection* c) : conn_(c) {}
  DBusConnection* conn_;
  std::string name_;
};

}  // namespace recomp::shell
