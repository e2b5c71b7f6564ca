# SPDX-License-Identifier: MIT
"""The real program's window as a screen reader sees it on Linux: AT-SPI, in
the private session bus that CTest starts this under (dbus-run-session),
with the accessibility bus's launcher and Xvfb. The walk, a press through
the Action interface, the work screen's elements, the failure's
notification; and that nothing is loaded while the desktop's accessibility
is off."""
import os
import shutil
import subprocess
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from e2e import (COMMIT, INSTALLER_E2E, MARK, TOOLS_REF, FakeHost, User, make_zip, processes_holding,  # noqa: E402
                 start_xvfb, stop, wait_for)

NAME = "skarncliff-recomp"
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The setup's sleep carries this run's MARK in a fraction of a second, to
# find it if it is left.
SETUP_FAILS = ("echo '[1/2] Checking the tools'\n"
               "sleep 8 0." + MARK + "\n"
               "echo 'Setup stopped: missing tools'\n"
               "exit 1\n")


def bus(*args):
    """A call on the session bus, with its reply printed."""
    return subprocess.run(["dbus-send", "--session", "--print-reply", *args], capture_output=True, text=True,
                          timeout=30)


def set_accessibility(on):
    """org.a11y.Status.IsEnabled, as a desktop's switch sets it."""
    r = bus("--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
            "string:IsEnabled", "variant:boolean:" + ("true" if on else "false"))
    assert r.returncode == 0, r.stderr


def maps(pid, lib):
    with open("/proc/%d/maps" % pid) as f:
        return lib in f.read()


def app_named(name):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        if a is not None and a.get_name() == name:
            return a
    return None


STATES = (("enabled", Atspi.StateType.ENABLED), ("focusable", Atspi.StateType.FOCUSABLE),
          ("focused", Atspi.StateType.FOCUSED), ("read-only", Atspi.StateType.READ_ONLY))


def walk(acc, depth=0, out=None):
    """(depth, role, name, states) for acc and everything under it, fresh
    from the bus."""
    out = [] if out is None else out
    acc.clear_cache()
    states = acc.get_state_set()
    out.append((depth, acc.get_role_name(), acc.get_name(),
                " ".join(n for n, s in STATES if states.contains(s)), acc))
    for i in range(acc.get_child_count()):
        walk(acc.get_child_at_index(i), depth + 1, out)
    return out


def walk_whole(acc):
    """walk(acc), or None when the screen changed under the walk: the
    elements of the screen that went are gone from the bus, as a reader
    finds them too, and the next walk sees the new screen."""
    try:
        return walk(acc)
    except GLib.Error:
        return None


class Access(unittest.TestCase):
    def setUp(self):
        for tool in ("Xvfb", "dbus-send", LAUNCHER):
            self.assertTrue(shutil.which(tool), tool + " is needed for this test")
        self.assertTrue(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session")
        self.xvfb, self.display = start_xvfb("-screen", "0", "1280x1024x24")
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.kill)
        # The desktop's accessibility bus, off until a test turns it on.
        self.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL,
                                         env={**os.environ, "DISPLAY": self.display, "GSETTINGS_BACKEND": "memory"})
        self.addCleanup(self.launcher.wait)
        self.addCleanup(self.launcher.terminate)
        owned = lambda: "org.a11y.Bus" in bus("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",  # noqa: E731
                                              "org.freedesktop.DBus.ListNames").stdout
        self.assertTrue(wait_for(owned, 20), "the accessibility bus's launcher did not start")
        set_accessibility(False)
        self.addCleanup(lambda: [os.kill(p, 9) for p in processes_holding(MARK)])

    def start(self, user):
        proc = user.start(INSTALLER_E2E)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        shown = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "recomp installer"],
                                                env={**os.environ, "DISPLAY": self.display}, capture_output=True,
                                                text=True).stdout.split(), 60)
        self.assertTrue(shown, "the window did not appear: " + user.log)
        return proc

    def test_without_a_session_bus_nothing_is_asked_or_loaded(self):
        u = User(display=self.display)
        self.addCleanup(u.close)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            u.env.pop(name, None)
        proc = self.start(u)
        time.sleep(1.5)
        self.assertFalse(maps(proc.pid, "libatk"), "ATK loaded without a desktop")
        self.assertFalse(maps(proc.pid, "libglib"), "GLib loaded without a desktop")
        self.assertEqual(stop(proc), 0, proc.stderr.read()[-6000:])

    def test_a_reader_reads_and_presses_once_accessibility_is_on(self):
        host = FakeHost()
        self.addCleanup(host.close)
        host.archive("test/tools", TOOLS_REF, make_zip("tools-1111111", {"README": "tools"}))
        host.archive("test/" + NAME, COMMIT, make_zip(NAME + "-" + COMMIT, {"setup.sh": SETUP_FAILS}))
        u = User(host, display=self.display)
        self.addCleanup(u.close)
        game = u.path("games", "Skarncliff")
        os.makedirs(game)
        open(os.path.join(game, "skarn.bin"), "w").close()
        root = u.path("root")
        u.write_state(NAME, root, game)
        proc = self.start(u)

        # Off: the program asks once its first frame is shown, loads nothing
        # and is not on the accessibility bus.
        time.sleep(1.5)
        self.assertIsNone(app_named("recomp installer"))
        self.assertFalse(maps(proc.pid, "libatk"), "ATK loaded while the desktop's accessibility is off")

        # Turned on while it runs (a screen reader starts): it comes.
        set_accessibility(True)
        app = wait_for(lambda: app_named("recomp installer"), 30, 0.2)
        self.assertIsNotNone(app, "the program did not appear on the accessibility bus: " + u.log)
        self.assertTrue(maps(proc.pid, "libatk-bridge"))
        frame = app.get_child_at_index(0)
        title = "Skarncliff \u2014 recomp installer " + os.environ.get("INSTALLER_VERSION", "v0.1.0")
        self.assertEqual((frame.get_role_name(), frame.get_name()), ("frame", title))

        # The start screen in drawing order; the free room on the build
        # folder's disk is read once the first frame is on screen.
        rows = [(d, r, n, s) for d, r, n, s, _ in walk(frame)[1:]]
        self.assertRegex(rows[8][2], r"^(\d+\.\d GB|\d+ MB) free$")
        rows[8] = rows[8][:2] + ("<room> free",) + rows[8][3:]
        self.assertEqual(rows, [
            (1, "label", "Skarncliff", "enabled"),
            (1, "label", "Recompiled for your computer, from your own copy of the game", "enabled"),
            (1, "label", os.environ.get("INSTALLER_VERSION", "v0.1.0"), "enabled"),
            (1, "grouping", "Your game", "enabled"),
            (2, "label", "The folder you chose before", "enabled"),
            (2, "label", game, "enabled"),
            (2, "push button", "Choose folder\u2026", "enabled focusable"),
            (1, "grouping", "Where to build it", "enabled"),
            (2, "label", "<room> free", "enabled"),
            (2, "label", os.path.join(root, NAME), "enabled"),
            (2, "label", "The build stays here; your game folder is not changed.", "enabled"),
            (2, "push button", "Change\u2026", "enabled focusable"),
            (1, "label", "A test build of Skarncliff. The setup comes with the served archive.", "enabled"),
            (1, "label", "Nothing from the game is downloaded or shared.", "enabled"),
            (1, "push button", "Build my recomp", "enabled focusable"),
        ])
        build = [acc for _, r, n, _, acc in walk(frame) if n == "Build my recomp"][0]
        # Where it is: the window's place plus its box, at the scale of 1.
        box = build.get_extents(Atspi.CoordType.WINDOW)
        self.assertEqual((box.x, box.y, box.width, box.height), (634, 478, 230, 54))

        # The failure is said when it shows: listen before the build starts.
        said = []

        def heard(event):
            if event.detail1 and event.source.get_role() == Atspi.Role.NOTIFICATION:
                said.append(event.source.get_name())
        listener = Atspi.EventListener.new(heard)
        listener.register("object:state-changed:showing")

        # Pressed through the Action interface, as a click.
        self.assertEqual(Atspi.Action.get_action_name(build, 0), "click")
        self.assertTrue(build.do_action(0))

        def work_screen():
            rows = walk_whole(frame)
            if rows is None:
                return None
            bars = [acc for _, r, _, _, acc in rows if r == "progress bar"]
            names = [(r, n) for _, r, n, _, _ in rows]
            return (bars, names) if bars and ("push button", "Cancel") in names else None
        seen = wait_for(work_screen, 30, 0.2)
        self.assertTrue(seen, "the work screen's elements did not appear: " + u.log)
        bars, names = seen
        self.assertIn(("label", "Building your recomp"), names)
        self.assertIn(("push button", "Show details"), names)
        self.assertIn(Atspi.Value.get_text(bars[0]), ("", "Step 1 of 2"))

        # The build fails: the notification shows with the reason.
        loop = GLib.MainLoop()
        GLib.timeout_add(100, lambda: (loop.quit() if said else True))
        GLib.timeout_add_seconds(60, loop.quit)
        loop.run()
        listener.deregister("object:state-changed:showing")
        self.assertEqual(said, ["Missing tools"], u.log)
        rows = wait_for(lambda: walk_whole(frame), 10, 0.2)
        self.assertTrue(rows, "the failure screen could not be walked")
        names = [(r, n) for _, r, n, _, _ in rows]
        self.assertIn(("label", "The build stopped"), names)
        self.assertIn(("notification", "Missing tools"), names)
        self.assertEqual(stop(proc), 0, proc.stderr.read()[-6000:])


if __name__ == "__main__":
    unittest.main()
