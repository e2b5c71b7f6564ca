// SPDX-License-Identifier: MIT
#include "shell/accessbus_posix.h"

namespace recomp::shell {

bool DesktopSwitch::open() {
  if (bus_) return true;
  bus_ = Bus::open(Bus::Kind::kSession, kAnswerTime);
  if (!bus_) return false;
  // No answer is waited for.
  bus_->listen(
      "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
      "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'");
  return true;
}

bool DesktopSwitch::on() { return property("IsEnabled") || property("ScreenReaderEnabled"); }

bool DesktopSwitch::changed() {
  if (!bus_) return false;
  bool any = false;
  for (const Message& m : bus_->take()) any = any || m.is("org.freedesktop.DBus.Properties", "PropertiesChanged");
  return any;
}

bool DesktopSwitch::property(const char* name) {
  if (!bus_) return false;
  Message get = Message::call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
  get.arg("org.a11y.Status").arg(name).noAutoStart();
  // The launcher answers at once; one that hangs costs the UI thread half a second, once.
  const std::optional<Message> reply = bus_->call(get, kAnswerTime);
  if (!reply) return false;
  const std::vector<Value> args = reply->args();
  return !args.empty() && args[0] == Value(true);
}

}  // namespace recomp::shell
