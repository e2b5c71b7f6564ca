// SPDX-License-Identifier: MIT
// The bus plumbing against a real dbus-daemon on a private bus: the hello,
// calls answered, refused and unanswered, signals heard, descriptors
// passed and closed, the addresses that are (and are not) a running bus,
// and the accessibility bridge's question whether the desktop's
// accessibility is on.
#include "shell/bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "privatebus.h"
#include "shell/accessbus_posix.h"

namespace recomp::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Exercises the bus wrapper end to end against a private daemon: a FakeService plays the program
// at the other side, and a client made by Bus::connect, or a DesktopSwitch, talks to it. Each
// service must be ready() before the client's first call, and heard() then gives the calls it got
// as text, which the expectations compare. Replies travel back as Values, so types and descriptors
// are checked as well as contents. The message text and address choice tests need no daemon and
// stand outside the fixture.
class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can use bus.address() without
    // checking it.
    if (bus.address().empty()) GTEST_SKIP() << bus.why();
  }
  PrivateBus bus;
};

TEST(Message, TextNamesTheMemberAndEveryArgument) {
  Message m = Message::call("org.example.Svc", "/org/example", "org.example.Iface", "Notify");
  m.arg("a \"b\"").arg(uint32_t(7)).arg(std::vector<std::string>{"default", "Show"});
  m.arg(Dict{{"progress", 0.25}, {"urgent", true}, {"urgency", uint8_t(2)}}).arg(int32_t(-1));
  // The uint8_t prints as the number 2, not as a character, and the dictionary keeps the order
  // given: "urgent" stays before "urgency", which sorting would swap.
  EXPECT_EQ(m.text(), R"(Notify("a \"b\"", 7, ["default", "Show"], {"progress": 0.25, "urgent": true, "urgency": 2}, -1))");
  const std::vector<Value> args = m.args();
  // args() stops at the first argument that is not basic, so the final int32_t is left out too,
  // although it is basic itself.
  ASSERT_EQ(args.size(), 2u) << "the array ends the basic arguments";
  EXPECT_EQ(args[0], Value(std::string("a \"b\"")));
  EXPECT_EQ(args[1], Value(uint32_t(7)));
}

TEST_F(BusTest, CallsAreAnsweredRefusedOrLeftUnanswered) {
  // The handler's result picks the outcome: nullopt sends nothing and leaves the caller to its
  // timeout, errorTo refuses, and a reply carrying the call's own arguments echoes them.
  FakeService svc(bus.address(), "org.example.Echo", {}, [](const Message& call) -> std::optional<Message> {
    if (call.member() == "Silent") return std::nullopt;
    if (call.member() == "Refuse") return Message::errorTo(call, "org.example.Error.No", "not today");
    Message r = Message::replyTo(call);
    for (const Value& v : call.args()) r.arg(v);
    return r;
  });
  ASSERT_TRUE(svc.ready());
  std::string why;
  std::unique_ptr<Bus> c = Bus::connect(bus.address(), seconds(5), &why);
  ASSERT_TRUE(c) << why;
  // The daemon gives each connection a unique name starting with a colon, so this shows that the
  // hello was completed.
  EXPECT_EQ(c->name().substr(0, 1), ":");
  EXPECT_TRUE(c->passesDescriptors());

  Message echo = Message::call("org.example.Echo", "/", "org.example.Echo", "Echo");
  echo.arg("word").arg(uint32_t(7)).arg(true).arg(0.5);
  std::optional<Message> reply = c->call(echo, seconds(5), &why);
  ASSERT_TRUE(reply) << why;
  // Values of different types are unequal, so this also checks that 7 comes back as a uint32_t and
  // true as a bool.
  EXPECT_EQ(reply->args(), (std::vector<Value>{std::string("word"), uint32_t(7), true, 0.5}));

  Message refuse = Message::call("org.example.Echo", "/", "org.example.Echo", "Refuse");
  EXPECT_FALSE(c->call(refuse, seconds(5), &why));
  EXPECT_EQ(why, "org.example.Error.No: not today");

  Message silent = Message::call("org.example.Echo", "/", "org.example.Echo", "Silent");
  // The service does get this call, so only the timeout ends the wait; 200 ms keeps the test
  // short.
  EXPECT_FALSE(c->call(silent, milliseconds(200), &why));
  EXPECT_NE(why.find("NoReply"), std::string::npos) << why;

  // Nobody owns the name, and nothing is started for it.
  Message nobody = Message::call("org.example.Nobody", "/", "org.example.Nobody", "Hello");
  // Without this flag the daemon would try to activate a service of that name, and the failure
  // would be a different error.
  nobody.noAutoStart();
  EXPECT_FALSE(c->call(nobody, seconds(5), &why));
  EXPECT_NE(why.find("NameHasNoOwner"), std::string::npos) << why;
  // Refused and unanswered calls are recorded as well; the call to the unowned name never reached
  // this service.
  EXPECT_EQ(svc.heard(), (std::vector<std::string>{R"(Echo("word", 7, true, 0.5))", "Refuse()", "Silent()"}));
}

TEST_F(BusTest, SignalsComeToTheirListenersAlone) {
  FakeService from(bus.address(), "org.example.Sender");
  ASSERT_TRUE(from.ready());
  std::unique_ptr<Bus> c = Bus::connect(bus.address(), seconds(5));
  ASSERT_TRUE(c);
  c->listen("type='signal',interface='org.example.Wanted'");
  // The rule is in place once the bus has answered something after it.
  Message ping = Message::call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
  ASSERT_TRUE(c->call(ping, seconds(5)));
  // The unwanted signal goes first: messages from one sender keep their order, so if it got
  // through it would arrive before Changed and spoil the result.
  from.emit(Message::signal("/", "org.example.Other", "Noise"));
  Message wanted = Message::signal("/", "org.example.Wanted", "Changed");
  wanted.arg(uint32_t(42)).arg("default");
  from.emit(std::move(wanted));
  std::vector<std::string> got;
  // Waits 100 times 50 ms, about 5 s, at most. The daemon's own signals, such as NameAcquired,
  // reach a connection without a match rule and are therefore passed over.
  for (int i = 0; i < 100 && got.empty(); i++) {
    for (const Message& m : c->take(milliseconds(50))) {
      if (m.type() == Message::Type::kSignal && m.sender() != "org.freedesktop.DBus") got.push_back(m.text());
    }
  }
  EXPECT_EQ(got, std::vector<std::string>{R"(Changed(42, "default"))"});
}

TEST_F(BusTest, ADescriptorPassedStaysOpenWhileHeld) {
  int readEnd = -1;
  // The read end of a pipe sees the end only when every copy of the write end is closed, which
  // makes readEnd a probe for whoever still holds the descriptor. The handler sets it before
  // replying, so it is valid once the call has returned.
  FakeService svc(bus.address(), "org.example.Locks", {}, [&readEnd](const Message& call) -> std::optional<Message> {
    int p[2];
    if (pipe(p) != 0) return Message::errorTo(call, "org.example.Error.Pipe", "no pipe");
    readEnd = p[0];
    Message r = Message::replyTo(call);
    r.descriptor(p[1]);
    close(p[1]);  // the message holds its own copy
    return r;
  });
  ASSERT_TRUE(svc.ready());
  std::unique_ptr<Bus> c = Bus::connect(bus.address(), seconds(5));
  ASSERT_TRUE(c);
  Message take = Message::call("org.example.Locks", "/", "org.example.Locks", "Take");
  std::optional<Message> reply = c->call(take, seconds(5));
  ASSERT_TRUE(reply);
  std::vector<Value> args = reply->args();
  // With the message gone, args is what keeps the descriptor open, so the next check tests the
  // Value and not the reply.
  reply.reset();
  ASSERT_EQ(args.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const Descriptor>>(args[0]));
  ASSERT_GE(readEnd, 0);
  EXPECT_FALSE(closedWithin(readEnd, milliseconds(100))) << "held, so open";
  args.clear();  // the last copy goes
  EXPECT_TRUE(closedWithin(readEnd, seconds(5)));
  close(readEnd);
}

// A socket file where the user's session bus would be.
std::string socketAt(const std::string& path) {
  // Binding creates the file, and it stays after the socket is closed. Nothing listens on it, so
  // the address test that uses it shows that the choice rests on the file and not on a connection.
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The address is zeroed and the last byte is left alone, so the path stays terminated; one too
  // long for sun_path would be cut.
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(s);
  return path;
}

TEST(BusAddress, OnlyARunningBusIsOne) {
  TempDir tmp;
  const std::string runtime = tmp.sub("run"), bus = socketAt(runtime + "/bus");
  struct Case {
    const char* name;
    std::optional<std::string> session, runtimeDir, system;
    std::optional<std::string> wantSession, wantSystem;
  } cases[] = {
      {"nothing set", std::nullopt, std::nullopt, "unix:path=/nowhere", std::nullopt, "unix:path=/nowhere"},
      {"the address given", "unix:path=/a/bus", runtime, "unix:path=/s", "unix:path=/a/bus", "unix:path=/s"},
      {"the user's bus socket", std::nullopt, runtime, "", "unix:path=" + bus, std::nullopt},
      {"a runtime folder without a bus", std::nullopt, tmp.path(), std::nullopt, std::nullopt, std::nullopt},
      {"autolaunch would start one", "autolaunch:", runtime, "autolaunch:", std::nullopt, std::nullopt},
      {"autolaunch after a socket", "unix:path=/a/bus;autolaunch:", std::nullopt, std::nullopt, "unix:path=/a/bus",
       std::nullopt},
  };
  // An address that is set wins even when it is unusable: "autolaunch:" gives no session bus
  // although the runtime folder has a socket. In "unix:path=/a/bus;autolaunch:" only the part
  // before the semicolon is kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", c.session},
                  {"XDG_RUNTIME_DIR", c.runtimeDir},
                  {"DBUS_SYSTEM_BUS_ADDRESS", c.system}};
    EXPECT_EQ(Bus::address(Bus::Kind::kSession), c.wantSession);
    // Without an address the system's socket counts, if this machine has one.
    if (c.system && !c.system->empty()) {
      EXPECT_EQ(Bus::address(Bus::Kind::kSystem), c.wantSystem);
    }
  }
  ScopedEnv none{{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
  std::string why;
  EXPECT_FALSE(Bus::open(Bus::Kind::kSession, seconds(1), &why));
  EXPECT_EQ(why, "no session bus");
  // Here an address is given but has no socket behind it, so the failure comes from connecting and
  // carries the library's error name, unlike the fixed text above.
  EXPECT_FALSE(Bus::connect("unix:path=" + tmp.path() + "/gone", seconds(1), &why));
  EXPECT_NE(why.find("FileNotFound"), std::string::npos) << why;
}

// The accessibility bridge's question, against a stand-in for the
// accessibility bus's launcher.
TEST_F(BusTest, TheDesktopSwitchAsksAndHearsTheLauncher) {
  bool enabled = false, reader = false;
  FakeService launcher(bus.address(), "org.a11y.Bus", {}, [&](const Message& call) -> std::optional<Message> {
    const std::vector<Value> args = call.args();
    Message r = Message::replyTo(call);
    // Property values travel inside a variant. Any question other than IsEnabled is answered with
    // reader.
    r.variant(args.size() == 2 && args[1] == Value(std::string("IsEnabled")) ? enabled : reader);
    return r;
  });
  ASSERT_TRUE(launcher.ready());
  // DesktopSwitch is given no address and finds the bus through the environment, so this must be
  // set before open().
  ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  DesktopSwitch sw;
  ASSERT_TRUE(sw.open());
  EXPECT_FALSE(sw.on());
  // With both properties false, both have to be asked before the answer can be no.
  EXPECT_EQ(launcher.heard(), (std::vector<std::string>{R"(Get("org.a11y.Status", "IsEnabled"))",
                                                        R"(Get("org.a11y.Status", "ScreenReaderEnabled"))"}));
  EXPECT_FALSE(sw.changed());
  // Set before the signal goes out, so that a question asked on hearing it gets the new answer.
  reader = true;
  Message changed = Message::signal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
  changed.arg("org.a11y.Status").arg(Dict{{"ScreenReaderEnabled", true}}).arg(std::vector<std::string>{});
  launcher.emit(std::move(changed));
  bool heard = false;
  // The signal arrives in its own time, so changed() is polled for about 2 s at most.
  for (int i = 0; i < 200 && !heard; i++) {
    heard = sw.changed();
    if (!heard) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(heard);
  // IsEnabled is still false here, so the screen reader alone is enough to turn the switch on.
  EXPECT_TRUE(sw.on());
}

}  // namespace
}  // namespace recomp::shell
