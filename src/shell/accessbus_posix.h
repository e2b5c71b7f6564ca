// SPDX-License-Identifier: MIT
// The AT-SPI bridge's question to the session bus: whether the desktop's
// accessibility is on. org.a11y.Status of the accessibility bus's launcher
// (org.a11y.Bus), as desktops and screen readers set it, asked without
// activation: when the launcher is not running, no reader can be
// listening. Turning it on later is heard too (PropertiesChanged).
#pragma once
#include <memory>

#include "shell/bus.h"

namespace recomp::shell {

class DesktopSwitch {
 public:
  // How long each answer is waited for, on the UI thread, once.
  static constexpr Bus::ms kAnswerTime{500};

  // Connects to the session bus, once; false when there is none.
  bool open();
  // IsEnabled or ScreenReaderEnabled.
  bool on();
  // Once the bridge is on the bus, nothing more is asked or heard.
  void close() { bus_.reset(); }
  // Whether the status may have changed since the last call; never waits.
  bool changed();

 private:
  bool property(const char* name);
  std::unique_ptr<Bus> bus_;
};

}  // namespace recomp::shell
