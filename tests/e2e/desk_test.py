# SPDX-License-Identifier: MIT
"""The real program's word outside its window on a Linux desktop, in the
private session bus that CTest starts this under (dbus-run-session): a
notification server, a screen saver and a dock's launcher-entry listener
stand in for the desktop's, and Xvfb for its display. A build that ends
while the window is not in front asks for attention (the urgency hint)
and is notified; the computer was kept awake from the build's start to its
end; the window coming forward ends the attention and the notification."""
import os
import re
import shutil
import subprocess
import threading
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from e2e import COMMIT, INSTALLER_E2E, TOOLS_REF, FakeHost, User, make_zip, start_xvfb, stop, wait_for  # noqa: E402

NAME = "skarncliff-recomp"
TITLE = "^Skarncliff .* recomp installer v"
SETUP = "echo '[1/2] Checking'\nsleep 2\necho '[2/2] Writing the launcher'\ntouch 'Skarncliff (recomp).sh'\n"
SERVICES = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>"""
ANSWERS = {"Notify": GLib.Variant("(u)", (42,)), "Inhibit": GLib.Variant("(u)", (7,))}


class Desktop:
    """The stand-ins, served by a GLib loop in a thread: every call and
    launcher-entry signal written down as (member, arguments)."""

    def __init__(self):
        self.heard, self.lock = [], threading.Lock()
        self.conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        node = Gio.DBusNodeInfo.new_for_xml(SERVICES)
        for path, iface in (("/org/freedesktop/Notifications", node.interfaces[0]),
                            ("/org/freedesktop/ScreenSaver", node.interfaces[1])):
            self.conn.register_object(path, iface, self.call, None, None)
        for name in ("org.freedesktop.Notifications", "org.freedesktop.ScreenSaver"):
            reply = self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", GLib.Variant("(su)", (name, 4)), None, 0, 5000, None)
            assert reply.unpack() == (1,), name
        self.conn.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None, 0,
                                   self.signal)
        self.loop = GLib.MainLoop()
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def call(self, conn, sender, path, iface, member, args, invocation):
        with self.lock:
            self.heard.append((member, args.unpack()))
        invocation.return_value(ANSWERS.get(member))

    def signal(self, conn, sender, path, iface, member, args):
        with self.lock:
            self.heard.append((member, args.unpack()))

    def calls(self, member):
        with self.lock:
            return [a for m, a in self.heard if m == member]

    def close(self):
        self.loop.quit()
        self.thread.join(5)


class Desk(unittest.TestCase):
    def setUp(self):
        for tool in ("Xvfb", "xdotool", "xprop", "xwininfo"):
            self.assertTrue(shutil.which(tool), tool + " is needed for this test")
        self.assertTrue(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session")
        self.xvfb, self.display = start_xvfb("-screen", "0", "1280x1024x24")
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.kill)
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def x(self, *cmd):
        return subprocess.run(cmd, env={**os.environ, "DISPLAY": self.display}, capture_output=True, text=True,
                              timeout=30).stdout

    def urgent(self, window):
        return "urgency hint bit is set" in self.x("xprop", "-id", window, "WM_HINTS")

    def test_a_build_that_ends_away_asks_for_attention_and_is_notified(self):
        host = FakeHost()
        self.addCleanup(host.close)
        host.archive("test/tools", TOOLS_REF, make_zip("tools-1111111", {"README": "tools"}))
        host.archive("test/" + NAME, COMMIT, make_zip(NAME + "-" + COMMIT, {"setup.sh": SETUP}))
        u = User(host, display=self.display)
        self.addCleanup(u.close)
        # No system bus: the session's screen saver keeps the computer awake.
        u.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + u.path("no-system-bus")
        game = u.path("games", "Skarncliff")
        os.makedirs(game)
        open(os.path.join(game, "skarn.bin"), "w").close()
        u.write_state(NAME, u.path("root"), game)
        proc = u.start(INSTALLER_E2E, "-build")
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = wait_for(lambda: self.x("xdotool", "search", "--name", TITLE).split(), 60)
        self.assertTrue(window, "the window did not appear: " + u.log)
        window = window[0]
        # The user turns to another window (here the root's) while it builds.
        root = re.search(r"Window id: (0x[0-9a-f]+)", self.x("xwininfo", "-root")).group(1)
        time.sleep(0.5)
        self.x("xdotool", "windowfocus", str(int(root, 16)))

        self.assertTrue(wait_for(lambda: u.state(NAME).get("built") == COMMIT, 60), u.log)
        self.assertTrue(wait_for(lambda: self.desktop.calls("Notify"), 10), u.log)
        self.assertEqual(self.desktop.calls("Notify"), [
            ("Skarncliff recomp installer", 0, "recomp-installer", "Skarncliff is built. Press Play to start it.", "",
             ["default", "Show"], {"desktop-entry": "recomp-installer", "urgency": 1}, -1)])
        self.assertTrue(wait_for(lambda: self.urgent(window), 10), "no attention asked for")
        self.assertEqual(self.desktop.calls("Inhibit"), [("Skarncliff installer", "A build is running")])
        self.assertEqual(self.desktop.calls("UnInhibit"), [(7,)], "awake until the build ended")
        entry = [(p["progress-visible"], p["urgent"]) for uri, p in self.desktop.calls("Update")
                 if uri == "application://recomp-installer.desktop"]
        self.assertEqual((entry[0], entry[-1]), ((True, False), (False, True)), entry)

        # The window comes forward: the attention and the notification end.
        self.x("xdotool", "windowfocus", window)
        self.assertTrue(wait_for(lambda: not self.urgent(window), 10), "the urgency hint stayed")
        self.assertTrue(wait_for(lambda: self.desktop.calls("CloseNotification") == [(42,)], 10),
                        self.desktop.heard)
        self.assertEqual(stop(proc), 0)


if __name__ == "__main__":
    unittest.main()
