// SPDX-License-Identifier: MIT
#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>

#include "base/text.h"
#include "shell/bus.h"

namespace recomp::shell {

using base::strf;

// Wraps libdbus for the desktop code: Message builds and reads a single D-Bus message, and Bus is
// a private connection that carries them. Values are written through appendBasic and read back
// through readBasic, both for plain arguments and inside containers. Bus::connect opens an
// address, says Hello with a time-out and stores the unique name from the answer before it hands
// the connection out. After that, send writes without waiting for an answer, call blocks for one,
// and take collects whatever has arrived.
Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// --- messages ---

namespace {

// The D-Bus type of a value and its signature.
int typeOf(const Value& v) {
  // The case numbers are positions in the Value variant, so its alternatives and this switch must
  // change together. D-Bus type codes are ASCII characters, which lets callers use the result as a
  // one-letter signature.
  switch (v.index()) {
    case 0: return DBUS_TYPE_BOOLEAN;
    case 1: return DBUS_TYPE_BYTE;
    case 2: return DBUS_TYPE_INT32;
    case 3: return DBUS_TYPE_UINT32;
    case 4: return DBUS_TYPE_DOUBLE;
    case 5: return DBUS_TYPE_STRING;
    default: return DBUS_TYPE_UNIX_FD;
  }
}

// libdbus reads through an untyped pointer, so each branch must pass the address of exactly the C
// type that belongs to the type code.
void appendBasic(DBusMessageIter* it, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          // dbus_bool_t is 32 bits wide, so the address of a one-byte bool would make the library
          // read past it.
          dbus_bool_t b = x;
          dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
        } else if constexpr (std::is_same_v<T, std::string>) {
          // For strings the library wants the address of the pointer, not the pointer itself, and
          // it copies the text.
          const char* s = x.c_str();
          dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const Descriptor>>) {
          int fd = x ? x->fd() : -1;
          dbus_message_iter_append_basic(it, DBUS_TYPE_UNIX_FD, &fd);
        } else {
          T copy = x;
          // Value(x) only serves to look up the code: a uint32_t gives DBUS_TYPE_UINT32, and copy
          // has that same width.
          dbus_message_iter_append_basic(it, typeOf(Value(x)), &copy);
        }
      },
      v);
}

// The basic value at it, if it holds one of ours (a variant: its content).
std::optional<Value> readBasic(DBusMessageIter* it) {
  const int t = dbus_message_iter_get_arg_type(it);
  if (t == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(it, &inner);
    // Recursion unwraps variants inside variants too, until a basic value or an unsupported type
    // is reached.
    return readBasic(&inner);
  }
  DBusBasicValue b{};
  switch (t) {
    case DBUS_TYPE_BOOLEAN: dbus_message_iter_get_basic(it, &b); return Value(bool(b.bool_val));
    case DBUS_TYPE_BYTE: dbus_message_iter_get_basic(it, &b); return Value(uint8_t(b.byt));
    case DBUS_TYPE_INT32: dbus_message_iter_get_basic(it, &b); return Value(int32_t(b.i32));
    case DBUS_TYPE_UINT32: dbus_message_iter_get_basic(it, &b); return Value(uint32_t(b.u32));
    case DBUS_TYPE_DOUBLE: dbus_message_iter_get_basic(it, &b); return Value(b.dbl);
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    // Paths and signatures come back as ordinary strings, so a caller can't tell the three types
    // apart.
    case DBUS_TYPE_SIGNATURE: dbus_message_iter_get_basic(it, &b); return Value(std::string(b.str ? b.str : ""));
    case DBUS_TYPE_UNIX_FD:
      // The library hands out a copy of the descriptor, which is ours.
      dbus_message_iter_get_basic(it, &b);
      return Value(std::make_shared<const Descriptor>(b.fd));
    // Containers and types without an alternative in Value, such as UINT64, end here, as does an
    // iterator past the last argument.
    default: return std::nullopt;
  }
}

// Puts a backslash before quotes and backslashes, so a"b comes out as "a\"b"; other characters,
// line breaks included, pass unchanged.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Every argument from it on, as text, joined with ", ".
std::string textOf(DBusMessageIter* it) {
  std::string out;
  // Advancing in the loop header keeps the continue statements below from reading the same
  // argument for ever.
  for (bool first = true; dbus_message_iter_get_arg_type(it) != DBUS_TYPE_INVALID; dbus_message_iter_next(it)) {
    if (!first) out += ", ";
    first = false;
    const int t = dbus_message_iter_get_arg_type(it);
    DBusMessageIter inner;
    if (t == DBUS_TYPE_ARRAY || t == DBUS_TYPE_STRUCT || t == DBUS_TYPE_VARIANT || t == DBUS_TYPE_DICT_ENTRY) {
      // D-Bus has no map type of its own: a map is an array of dict entries, which gets braces
      // instead of brackets.
      const bool dict = t == DBUS_TYPE_ARRAY && dbus_message_iter_get_element_type(it) == DBUS_TYPE_DICT_ENTRY;
      dbus_message_iter_recurse(it, &inner);
      const std::string body = textOf(&inner);
      if (t == DBUS_TYPE_VARIANT) {
        out += body;
      } else if (t == DBUS_TYPE_DICT_ENTRY) {
        // The recursion returns an entry as key, comma, value. Only the first separator turns into
        // a colon, so "k", [1, 2] becomes "k": [1, 2] and the list keeps its comma.
        const size_t comma = body.find(", ");
        out += comma == std::string::npos ? body : body.substr(0, comma) + ": " + body.substr(comma + 2);
      } else if (dict) {
        out += "{" + body + "}";
      } else {
        out += (t == DBUS_TYPE_ARRAY ? "[" : "(") + body + (t == DBUS_TYPE_ARRAY ? "]" : ")");
      }
      continue;
    }
    const std::optional<Value> v = readBasic(it);
    if (!v) {
      out += "?";
      continue;
    }
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, bool>) {
            out += x ? "true" : "false";
          } else if constexpr (std::is_same_v<T, std::string>) {
            out += quoted(x);
          } else if constexpr (std::is_same_v<T, std::shared_ptr<const Descriptor>>) {
            // The copy that readBasic took is closed when v goes out of scope at the end of this
            // round.
            out += "fd";
          } else if constexpr (std::is_same_v<T, double>) {
            out += strf("%g", x);
          } else {
            // A byte is promoted to int here, so the value 2 prints as the digit and not as a
            // control character.
            out += std::to_string(x);
          }
        },
        *v);
  }
  return out;
}

// libdbus returns null for a header field that a message lacks, and std::string must not be built
// from null.
std::string str(const char* s) { return s ? s : ""; }

}  // namespace

// The new Message owns the one reference libdbus returns and drops it in its destructor. If
// libdbus can't build the message the pointer is null, which Bus::send and Bus::call test for.
Message Message::call(const std::string& dest, const std::string& path, const std::string& iface,
                      const std::string& method) {
  return Message(dbus_message_new_method_call(dest.c_str(), path.c_str(), iface.c_str(), method.c_str()));
}

Message Message::signal(const std::string& path, const std::string& iface, const std::string& member) {
  return Message(dbus_message_new_signal(path.c_str(), iface.c_str(), member.c_str()));
}

// libdbus fills in the call's serial and addresses the reply to the call's sender, so the caller
// adds only the arguments.
Message Message::replyTo(const Message& call) { return Message(dbus_message_new_method_return(call.m_)); }

Message Message::errorTo(const Message& call, const std::string& name, const std::string& text) {
  return Message(dbus_message_new_error(call.m_, name.c_str(), text.c_str()));
}

Message& Message::operator=(Message&& o) noexcept {
  // Without this test a self-move would release the message and then keep the dangling pointer.
  if (this != &o) {
    if (m_) dbus_message_unref(m_);
    m_ = std::exchange(o.m_, nullptr);
  }
  return *this;
}

Message::~Message() {
  if (m_) dbus_message_unref(m_);
}

Message& Message::arg(const Value& v) {
  DBusMessageIter it;
  // The iterator starts at the end of the body, so chained arg calls add their arguments in the
  // order written.
  dbus_message_iter_init_append(m_, &it);
  appendBasic(&it, v);
  return *this;
}

Message& Message::arg(const std::vector<std::string>& strings) {
  DBusMessageIter it, array;
  dbus_message_iter_init_append(m_, &it);
  // The element type is stated up front, so an empty vector still gives a valid, empty array of
  // strings. The outer iterator must not be used until the array is closed.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
  for (const std::string& s : strings) appendBasic(&array, Value(s));
  dbus_message_iter_close_container(&it, &array);
  return *this;
}

// Builds an a{sv}, the usual D-Bus form for named options: each value sits in a variant that
// carries its own type.
Message& Message::arg(const Dict& d) {
  DBusMessageIter it, array;
  dbus_message_iter_init_append(m_, &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &array);
  for (const auto& [key, value] : d) {
    DBusMessageIter entry, variant;
    // A dict entry takes no signature here, because the array's "{sv}" already fixes it.
    dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    appendBasic(&entry, Value(key));
    // The type code plus a terminator is a complete signature: a uint8_t value gives "y".
    const char signature[2] = {char(typeOf(value)), 0};
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    appendBasic(&variant, value);
    // Containers close in the reverse order of opening: variant, entry, then the array after the
    // loop.
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&array, &entry);
  }
  dbus_message_iter_close_container(&it, &array);
  return *this;
}

Message& Message::variant(const Value& v) {
  DBusMessageIter it, inner;
  dbus_message_iter_init_append(m_, &it);
  const char signature[2] = {char(typeOf(v)), 0};
  dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &inner);
  appendBasic(&inner, v);
  dbus_message_iter_close_container(&it, &inner);
  return *this;
}

Message& Message::descriptor(int fd) {
  // The library duplicates the descriptor, so the caller still owns fd and closes it.
  dbus_message_append_args(m_, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);
  return *this;
}

Message& Message::noAutoStart() {
  // If nobody owns the destination name, the bus then answers with an error instead of launching
  // the service.
  dbus_message_set_auto_start(m_, FALSE);
  return *this;
}

Message& Message::noReply() {
  dbus_message_set_no_reply(m_, TRUE);
  return *this;
}

Message::Type Message::type() const {
  switch (dbus_message_get_type(m_)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL: return Type::kCall;
    case DBUS_MESSAGE_TYPE_METHOD_RETURN: return Type::kReply;
    case DBUS_MESSAGE_TYPE_ERROR: return Type::kError;
    case DBUS_MESSAGE_TYPE_SIGNAL: return Type::kSignal;
    default: return Type::kOther;
  }
}

std::string Message::path() const { return str(dbus_message_get_path(m_)); }
std::string Message::iface() const { return str(dbus_message_get_interface(m_)); }
std::string Message::member() const { return str(dbus_message_get_member(m_)); }
std::string Message::sender() const { return str(dbus_message_get_sender(m_)); }
std::string Message::errorName() const { return str(dbus_message_get_error_name(m_)); }
uint32_t Message::serial() const { return dbus_message_get_serial(m_); }
// Zero when the message answers nothing. Real serials are never zero, so callers can keep 0 for
// "no call pending".
uint32_t Message::replySerial() const { return dbus_message_get_reply_serial(m_); }

bool Message::is(const char* anIface, const char* aMember) const {
  const int t = dbus_message_get_type(m_);
  // Replies and errors are ruled out first, as they answer a serial and aren't addressed by
  // interface and member.
  return (t == DBUS_MESSAGE_TYPE_SIGNAL || t == DBUS_MESSAGE_TYPE_METHOD_CALL) && iface() == anIface &&
         member() == aMember;
}

std::vector<Value> Message::args() const {
  std::vector<Value> out;
  DBusMessageIter it;
  if (!dbus_message_iter_init(m_, &it)) return out;
  do {
    std::optional<Value> v = readBasic(&it);
    // Stops at the first argument that Value can't hold instead of skipping it, so an index here
    // equals the position in the message. A string, an array and a number give just the string.
    if (!v) break;
    out.push_back(std::move(*v));
  } while (dbus_message_iter_next(&it));
  return out;
}

std::string Message::text() const {
  DBusMessageIter it;
  const std::string body = dbus_message_iter_init(m_, &it) ? textOf(&it) : "";
  switch (type()) {
    case Type::kError: return errorName() + "(" + body + ")";
    case Type::kReply: return "reply(" + body + ")";
    default: return member() + "(" + body + ")";
  }
}

// --- the connection ---

namespace {

// The entries of an address that connect to a running bus: autolaunch,
// which starts one, is left out.
std::optional<std::string> running(const std::string& address) {
  std::string out;
  for (const std::string& entry : base::splitString(address, ";")) {
    // For example "autolaunch:;unix:path=/tmp/b" is reduced to "unix:path=/tmp/b", and an address
    // with nothing but autolaunch gives no result.
    if (entry.empty() || base::startsWith(entry, "autolaunch:")) continue;
    if (!out.empty()) out += ';';
    out += entry;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> socketAt(const std::string& path) {
  struct stat st {};
  // Tests only that a socket exists at the path; whether a bus answers there shows when
  // connecting.
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + path;
}

std::string errorText(DBusError& err) {
  // The strings belong to err, so they are copied before it is freed.
  std::string s = str(err.name) + ": " + str(err.message);
  dbus_error_free(&err);
  return s;
}

// libdbus gives negative time-outs a special meaning, so a deadline already passed, say -5 ms, has
// to become 0.
int millis(Bus::ms d) { return int(std::max<int64_t>(0, std::min<int64_t>(d.count(), INT32_MAX))); }

}  // namespace

std::optional<std::string> Bus::address(Kind k) {
  const char* given = std::getenv(k == Kind::kSession ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS");
  // A set variable is final: if running leaves nothing of it, the usual socket paths below aren't
  // tried.
  if (given && *given) return running(given);
  if (k == Kind::kSystem) {
    if (auto a = socketAt("/run/dbus/system_bus_socket")) return a;
    return socketAt("/var/run/dbus/system_bus_socket");
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  return socketAt(std::string(runtime) + "/bus");
}

std::unique_ptr<Bus> Bus::open(Kind k, ms timeout, std::string* why) {
  const std::optional<std::string> a = address(k);
  if (!a) {
    if (why) *why = k == Kind::kSession ? "no session bus" : "no system bus";
    return nullptr;
  }
  return connect(*a, timeout, why);
}

std::unique_ptr<Bus> Bus::connect(const std::string& address, ms timeout, std::string* why) {
  DBusError err;
  dbus_error_init(&err);
  // A private connection isn't shared with other users of libdbus in the process, which is what
  // permits the destructor to close it.
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  if (!c) {
    if (why) *why = errorText(err);
    // Needed when why is null and errorText didn't run; after errorText it does nothing, as
    // freeing also resets the error.
    dbus_error_free(&err);
    return nullptr;
  }
  // Losing the bus must not end the program, which libdbus can otherwise do by calling exit.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // From here bus owns c, so every early return below also closes the connection.
  std::unique_ptr<Bus> bus(new Bus(c));
  // The hello that every connection starts with, as dbus_bus_register
  // says it, but with a time-out.
  Message hello = Message::call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  std::optional<Message> reply = bus->call(hello, timeout, why);
  if (!reply) return nullptr;
  const std::vector<Value> args = reply->args();
  if (args.empty() || !std::holds_alternative<std::string>(args[0])) {
    if (why) *why = "the bus gave no name";
    return nullptr;
  }
  bus->name_ = std::get<std::string>(args[0]);
  // dbus_bus_register would have stored the name in libdbus; since Hello was sent by hand, that is
  // done here.
  dbus_bus_set_unique_name(c, bus->name_.c_str());
  return bus;
}

Bus::~Bus() {
  // libdbus requires a private connection to be closed before its last reference goes.
  dbus_connection_close(conn_);
  dbus_connection_unref(conn_);
}

// Returns the serial to match the answer against, or 0 on failure. The flush blocks until the
// outgoing queue is written, so nothing waits for the next take.
uint32_t Bus::send(Message& m) {
  dbus_uint32_t serial = 0;
  if (!m.raw() || !dbus_connection_send(conn_, m.raw(), &serial)) return 0;
  dbus_connection_flush(conn_);
  return serial;
}

std::optional<Message> Bus::call(Message& m, ms timeout, std::string* why) {
  if (!m.raw()) {
    if (why) *why = "no message";
    return std::nullopt;
  }
  DBusError err;
  dbus_error_init(&err);
  // Other messages that arrive during the wait stay queued for take. An error reply also comes
  // back as null, with its name and text in err.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_, m.raw(), millis(timeout), &err);
  if (!reply) {
    // Called even when why is null, because it is what frees err.
    const std::string text = errorText(err);
    if (why) *why = text;
    return std::nullopt;
  }
  return Message(reply);
}

void Bus::listen(const std::string& rule) {
  Message add = Message::call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
  // No answer is requested, so a rule the bus rejects goes unnoticed here.
  add.arg(rule).noReply();
  send(add);
}

bool Bus::own(const std::string& name, ms timeout) {
  Message req = Message::call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "RequestName");
  // Without this flag the bus would queue us behind the present owner; with it the request fails
  // at once.
  req.arg(name).arg(uint32_t(DBUS_NAME_FLAG_DO_NOT_QUEUE));
  std::optional<Message> reply = call(req, timeout);
  if (!reply) return false;
  const std::vector<Value> args = reply->args();
  // Variants compare equal only if the alternative matches too, so an answer of another type
  // counts as failure.
  return !args.empty() && args[0] == Value(uint32_t(DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER));
}

// Returns as soon as there is at least one message, otherwise once wait has passed. A wait of zero
// still does one read, so a tick can poll without blocking.
std::vector<Message> Bus::take(ms wait) {
  std::vector<Message> out;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    while (DBusMessage* m = dbus_connection_pop_message(conn_)) out.emplace_back(m);
    if (!out.empty()) return out;
    // Rounded up, so 0.3 ms left waits 1 ms instead of spinning with a time-out of 0.
    const auto left = std::chrono::ceil<ms>(until - std::chrono::steady_clock::now());
    // Reads what has come (and writes what waits); false once disconnected.
    if (!dbus_connection_read_write(conn_, millis(left))) {
      while (DBusMessage* m = dbus_connection_pop_message(conn_)) out.emplace_back(m);
      // These can include the local Disconnected signal that libdbus queues itself, by which
      // BusDesk::tick learns of the loss.
      return out;
    }
    // Checked before the deadline, so messages that came with the last read are popped now and not
    // left for the next call.
    if (dbus_connection_get_dispatch_status(conn_) == DBUS_DISPATCH_DATA_REMAINS) continue;
    if (left.count() <= 0) return out;
  }
}

bool Bus::passesDescriptors() const { return dbus_connection_can_send_type(conn_, DBUS_TYPE_UNIX_FD); }

}  // namespace recomp::shell
