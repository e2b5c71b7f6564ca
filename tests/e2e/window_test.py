# SPDX-License-Identifier: MIT
"""The real program in a real window, driven the way a person would: Xvfb,
xdotool clicks at the buttons' centres and keys, screenshots read back pixel
by pixel, a local code host, and stand-ins for xdg-open on PATH."""
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from e2e import (COMMIT, INSTALLER_E2E, MARK, TOOLS_REF, FakeHost, User, close_window, make_zip, processes_holding,
                 read, start_xvfb, stop, wait_for)

NAME = "skarncliff-recomp"
ACCENT = (0x3A, 0x7B, 0xD5)
PANEL, EDGE, GOOD, WARN, LOGBOX = (0x1A, 0x1F, 0x2B), (0x2A, 0x31, 0x42), (0x4C, 0xC3, 0x8A), (0xE5, 0xB4, 0x50), (0x0A, 0x0C, 0x11)
HEADER, BG = (0x0B, 0x0E, 0x14), (0x10, 0x13, 0x1A)
THUMB = (0x42, 0x49, 0x5A)  # the output box's scroll bar: its thumb, on a track of PANEL
BAR_X, BAR_TOP, BAR_BOTTOM = 856, 260, 496  # the failure screen's bar, below a reason of one line
TITLE = "^Skarncliff .* recomp installer v"

SETUP_OK = ("printf '\\033[1m[1/2] Checking %s\\033[0m\\r\\n' \"$1\"\n"
            "sleep 1\n"
            "printf '[2/2] Writing the launcher\\r\\n'\n"
            "printf 'pwd >> \"%s/played\"\\n' \"$PLAY_MARK_DIR\" > 'Skarncliff (recomp).sh'\n")
SETUP_FAIL = "echo '[1/1] Checking tools'\nsleep 1\necho 'Setup stopped: missing tools'\nexit 1\n"
# A failure after more output than the box holds, with the compiler's error
# line near the top.
SETUP_ERROR = ("echo '[1/1] Building'\n"
               "echo 'part.c:3:1: error: expected declaration'\n"
               "i=0; while [ $i -lt 60 ]; do echo \"note $i\"; i=$((i+1)); done\n"
               "echo 'Setup stopped: the build failed'\n"
               "exit 1\n")
SETUP_LONG = ("echo '[1/2] Working'\n"
              "sleep " + MARK + " &\n"
              "sh -c 'sleep " + MARK + "; echo never' &\n"
              "wait\n")


def setup_processes():
    """Processes of a long setup still alive (their command line holds this run's MARK)."""
    return processes_holding(MARK)


def thread_states(pid):
    """Each thread of a running program: its name, state and the kernel
    call it waits in, which tells a slow start from a stuck one."""
    lines = []
    for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        def read(name):
            try:
                with open("/proc/%d/task/%s/%s" % (pid, tid, name)) as f:
                    return f.read().strip()
            except OSError:
                return "?"
        state = next((l for l in read("status").splitlines() if l.startswith("State:")), "State: ?")
        lines.append("%s %s %s wchan=%s" % (tid, read("comm"), state, read("wchan")))
    return "\n".join(lines)


def window_of(test, proc, user, display):
    """The id of the program's window, which exists (hidden) from its start;
    a sanitizer build on a busy machine may take a while to get there. When
    it never appears, the test fails with what the program had said."""
    env = {**os.environ, "DISPLAY": display}
    ids = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", TITLE], env=env, capture_output=True,
                                          text=True).stdout.split(), 60)
    if not ids:
        running = proc.poll() is None
        threads = thread_states(proc.pid) if running else ""
        if running:
            proc.kill()
        _, err = proc.communicate(timeout=10)
        test.fail("the window did not appear (the program %s); its threads:\n%s\nits standard error:\n%s\n"
                  "its log:\n%s" % ("was still running" if running else "ended with %d" % proc.returncode,
                                    threads, err[-4000:], user.log[-4000:]))
    return ids[0]


class Screen:
    """Screenshots of the X display and clicks in the installer's window."""

    def __init__(self, display, window):
        self.display, self.window = display, window
        info = self.x(["xwininfo", "-id", window])
        self.left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        self.top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        self.width = int(re.search(r"Width:\s+(\d+)", info).group(1))
        self.shots = 0

    def x(self, cmd):
        return subprocess.run(cmd, env={**os.environ, "DISPLAY": self.display}, capture_output=True, text=True,
                              check=True, timeout=30).stdout

    def grab(self, keep=None):
        """The window as rows of RGB bytes (and a PNG copy when keep names one)."""
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env={**os.environ, "DISPLAY": self.display}, capture_output=True, check=True,
                             timeout=30).stdout
        if keep:
            subprocess.run(["import", "-window", "root", keep], env={**os.environ, "DISPLAY": self.display},
                           check=True, timeout=30)
        return raw

    def pixel(self, raw, x, y, screen_width=1280):
        o = ((self.top + y) * screen_width + self.left + x) * 3
        return tuple(raw[o:o + 3])

    def click(self, x, y):
        self.x(["xdotool", "mousemove", "--sync", str(self.left + x), str(self.top + y), "click", "1"])
        time.sleep(0.15)  # held less than a tick is still a press
        self.x(["xdotool", "mousemove", "--sync", str(self.left + 890), str(self.top + 575)])

    def wheel(self, x, y, button, count):
        """Turns the wheel over (x, y): button 4 up, 5 down, count notches."""
        self.x(["xdotool", "mousemove", "--sync", str(self.left + x), str(self.top + y),
                "click", "--repeat", str(count), "--delay", "30", str(button)])

    def keys(self, *names):
        """Keys typed into the window, which gets the keyboard focus first."""
        self.x(["xdotool", "windowfocus", "--sync", self.window])
        self.x(["xdotool", "key", "--delay", "60", *names])


def near(a, b, tol=6):
    return all(abs(p - q) <= tol for p, q in zip(a, b))


class Window(unittest.TestCase):
    def setUp(self):
        for tool in ("Xvfb", "xdotool", "import", "xwininfo"):
            self.assertTrue(shutil.which(tool), tool + " is needed for this test")
        self.host = FakeHost()
        self.addCleanup(self.host.close)
        self.host.archive("test/tools", TOOLS_REF, make_zip("tools-1111111", {"README": "tools"}))
        self.host.releases("test/skarncliff-recomp", [
            {"tag_name": "v9.9.9", "html_url": "https://github.com/test/skarncliff-recomp/releases/tag/v9.9.9", "draft": False}])
        self.serve(SETUP_OK)

        # The display.
        self.xvfb, self.display = start_xvfb("-screen", "0", "1280x1024x24")
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.kill)

        # The user: a Steam library with the game, stand-ins for the openers.
        self.u = User(self.host, display=self.display)
        self.addCleanup(self.u.close)
        u = self.u
        self.library = u.path("SteamLibrary")
        steam = os.path.join(u.home, ".local", "share", "Steam")
        os.makedirs(os.path.join(steam, "steamapps"))
        with open(os.path.join(steam, "steamapps", "libraryfolders.vdf"), "w") as f:
            f.write('"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n'
                    % (steam, self.library))
        self.game = os.path.join(self.library, "steamapps", "common", "Skarncliff")
        os.makedirs(self.game)
        open(os.path.join(self.game, "skarn.bin"), "w").close()
        bin_dir = u.path("bin")
        os.makedirs(bin_dir)
        self.opened = u.path("opened")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        u.env["PATH"] = bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        u.env["PLAY_MARK_DIR"] = u.dir
        self.root = os.path.join(u.home, "recomp")
        self.build_dir = os.path.join(self.root, NAME)
        self.shot_dir = os.environ.get("E2E_SHOTS", u.path("shots"))
        os.makedirs(self.shot_dir, exist_ok=True)
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in setup_processes()])

    def serve(self, script):
        self.host.archive("test/skarncliff-recomp", COMMIT, make_zip(NAME + "-" + COMMIT, {"setup.sh": script}))
        # An archive of a commit never changes for real, so the installer
        # keeps it: the one kept from an earlier build goes.
        if hasattr(self, "u"):
            shutil.rmtree(os.path.join(self.u.cache, "tarnwick", "archives"), ignore_errors=True)

    def launch(self):
        self.proc = self.u.start(INSTALLER_E2E)
        self.addCleanup(lambda: self.proc.poll() is None and self.proc.kill())
        self.s = Screen(self.display, window_of(self, self.proc, self.u, self.display))
        self.assertEqual(self.s.width, 900)

    def see(self, step, probes, timeout=30):
        """Waits until every probe (x, y, colour) holds in a screenshot."""
        raw = None

        def ok():
            nonlocal raw
            raw = self.s.grab()
            return all(near(self.s.pixel(raw, x, y), c) for x, y, c in probes)

        if not wait_for(ok, timeout, 0.2):
            bad = [(x, y, c, self.s.pixel(raw, x, y)) for x, y, c in probes if not near(self.s.pixel(raw, x, y), c)]
            self.s.grab(os.path.join(self.shot_dir, "failed-%s.png" % step))
            self.fail("%s: expected colours not seen: %s" % (step, bad))
        self.s.grab(os.path.join(self.shot_dir, "%s.png" % step))

    def message_shown(self):
        raw = self.s.grab()
        return any(near(self.s.pixel(raw, x, y), WARN, 40) for y in range(550, 566) for x in range(36, 600, 2))

    # Screens by a few pixels each.
    def start_screen(self, step, found=True):
        self.see(step, [(450, 10, HEADER), (450, 94, ACCENT), (62, 167, GOOD if found else WARN),
                        (60, 130, PANEL), (654, 483, ACCENT if found else PANEL)])

    def work_screen(self, step):
        self.see(step, [(850, 203, PANEL), (712, 522, EDGE), (42, 522, EDGE)])

    def bar_moves(self):
        """Whether the bar's highlight moves on screen once the window is
        calm, when only the part around it is sent to the X server."""
        time.sleep(1.5)  # a second of frames that change only in the bar
        row = lambda: [self.s.pixel(self.s.grab(), x, 203) for x in range(36, 864)]
        first = row()
        return wait_for(lambda: row() != first, 5, 0.1)

    def done_screen(self, step):
        self.see(step, [(60, 200, ACCENT), (622, 200, EDGE), (622, 308, EDGE)])

    def fail_screen(self, step):
        self.see(step, [(850, 480, LOGBOX), (680, 521, ACCENT), (42, 522, EDGE)])

    def close_question(self, step):
        """"A build is running. Stop it and close?": Keep building on the right, Stop and close beside it."""
        self.see(step, [(764, 522, ACCENT), (460, 522, EDGE), (850, 203, BG), (42, 522, BG)])

    def test_a_person_builds_plays_and_recovers(self):
        u = self.u
        self.launch()
        # 1. First run: the game is found in the Steam library; build it.
        self.start_screen("1-start")
        self.s.click(749, 505)  # Build my recomp
        self.work_screen("1-work")
        self.done_screen("1-done")
        self.assertEqual(u.state(NAME).get("built"), COMMIT)
        self.assertEqual(u.state(NAME).get("game"), self.game)

        # 2. Play, shortcuts, the build folder, Rebuild.
        self.s.click(246, 225)  # Play Skarncliff
        self.s.click(246, 225)  # again at once: ignored while the first start shows
        self.assertEqual(wait_for(lambda: read(u.path("played")), 10), self.build_dir + "\n")
        self.assertTrue(self.message_shown(), "no sign that the game is starting")
        self.assertTrue(wait_for(lambda: not self.message_shown(), 10), "the starting message stays")
        self.assertEqual(read(u.path("played")), self.build_dir + "\n", "started twice")
        self.s.click(739, 217)  # Add shortcuts to the desktop
        entry = os.path.join(u.home, ".local", "share", "applications", NAME + "-skarncliff-recomp.desktop")
        self.assertTrue(wait_for(lambda: os.path.exists(entry), 10))
        self.assertTrue(wait_for(self.message_shown, 10), "no message after making shortcuts")
        if shutil.which("desktop-file-validate"):
            subprocess.run(["desktop-file-validate", entry], check=True)
        self.s.click(739, 271)  # Open the build folder
        self.assertEqual(wait_for(lambda: read(self.opened), 10), self.build_dir + "\n")
        self.s.click(739, 325)  # Rebuild
        self.start_screen("2-rebuild")

        # 6. The header's release button opens the newer release's page.
        self.s.click(850, 65)
        self.assertTrue(wait_for(lambda: "https://github.com/test/skarncliff-recomp/releases/tag/v9.9.9\n" in read(self.opened), 10),
                        read(self.opened))

        # 3. A failing setup: the failure screen, its log, and Try again.
        self.serve(SETUP_FAIL)
        self.s.click(749, 505)
        self.fail_screen("3-failed")
        self.s.click(288, 538)  # Open the log
        log = wait_for(lambda: [l for l in read(self.opened).splitlines() if l.endswith(".log")], 10)
        self.assertTrue(log)
        self.assertTrue(log[0].startswith(os.path.join(self.root, "logs", NAME + "-")))
        self.assertIn("Setup stopped: missing tools", read(log[0]))
        runs = u.log.count(" setup exit 1: Missing tools")
        self.s.click(764, 538)  # Try again
        self.work_screen("3-again")
        self.fail_screen("3-failed-again")
        self.assertTrue(wait_for(lambda: u.log.count(" setup exit 1: Missing tools") == runs + 1, 10))

        # 4. Cancel while the setup runs child processes.
        self.s.click(116, 538)  # Back
        self.start_screen("4-back")
        self.serve(SETUP_LONG)
        self.s.click(749, 505)
        self.work_screen("4-work")
        self.assertTrue(self.bar_moves(), "the bar's highlight does not move on screen")
        self.assertTrue(wait_for(lambda: len(setup_processes()) >= 2, 20), "the setup's children did not start")
        self.s.click(784, 538)  # Cancel
        self.start_screen("4-cancelled")
        self.assertTrue(self.message_shown(), "no message after Cancel")
        self.assertTrue(wait_for(lambda: not setup_processes(), 10), setup_processes())
        self.assertTrue(wait_for(lambda: " setup exit -2: " in u.log, 10), u.log)

        # 5. The close button during a setup asks first: Escape, and the close
        # button again, keep building; "Stop and close" ends everything.
        self.s.click(749, 505)
        self.work_screen("5-work")
        self.assertTrue(wait_for(lambda: len(setup_processes()) >= 2, 20))
        close_window(self.display, self.s.window)
        self.close_question("5-asked")
        self.s.keys("Escape")
        self.work_screen("5-kept")
        close_window(self.display, self.s.window)
        self.close_question("5-asked-again")
        close_window(self.display, self.s.window)
        self.work_screen("5-kept-again")
        self.assertGreaterEqual(len(setup_processes()), 2, "the setup kept running")
        close_window(self.display, self.s.window)
        self.close_question("5-asked-once-more")
        self.s.click(552, 538)  # Stop and close
        self.assertEqual(self.proc.wait(15), 0)
        self.assertEqual(setup_processes(), [], u.log)

    def ring(self, x, y, w, h):
        """Probes of the focus ring around a button: 2 pixels wide, 2 outside its edge."""
        return [(x - 3, y + h // 2, ACCENT), (x + w + 2, y + h // 2, ACCENT), (x + w // 2, y - 3, ACCENT)]

    def test_the_keyboard_alone_builds_cancels_and_goes_back(self):
        u = self.u
        self.launch()
        self.start_screen("k1-start")
        # No ring before the first Tab: what a mouse user sees stays as it was.
        # The header's release button is there (the release check has answered).
        self.see("k1-no-ring", [(671, 182, PANEL), (631, 505, BG), (671, 308, PANEL), (850, 65, EDGE), (866, 65, HEADER)])
        self.s.keys("Tab")  # the first button drawn: the release button, right-aligned at 864
        self.see("k2-release", [(866, 65, ACCENT), (850, 47, ACCENT), (671, 182, PANEL)])
        self.s.keys("Tab")  # Choose folder…
        self.see("k2-choose", self.ring(674, 162, 170, 40) + [(631, 505, BG), (866, 65, HEADER)])
        self.s.keys("Tab", "Tab", "shift+Tab", "Tab")  # on to Build my recomp, back and forth
        self.see("k3-build", self.ring(634, 478, 230, 54) + [(671, 182, PANEL), (671, 308, PANEL)])

        # Enter builds; Escape cancels the setup and its children.
        self.serve(SETUP_LONG)
        self.s.keys("Return")
        self.work_screen("k4-work")
        self.assertTrue(wait_for(lambda: len(setup_processes()) >= 2, 20), "the setup's children did not start")
        self.s.keys("Escape")
        self.start_screen("k5-cancelled")
        self.assertTrue(self.message_shown(), "no message after Escape")
        self.assertTrue(wait_for(lambda: not setup_processes(), 10), setup_processes())
        self.assertTrue(wait_for(lambda: " setup exit -2: " in u.log, 10), u.log)

        # Space presses the focused button; Escape on the failure screen goes back.
        self.serve(SETUP_FAIL)
        self.see("k6-build-again", self.ring(634, 478, 230, 54))
        self.s.keys("space")
        self.fail_screen("k7-failed")
        self.s.keys("Escape")
        self.start_screen("k8-back")
        # With no build running, the close button closes at once.
        close_window(self.display, self.s.window)
        self.assertEqual(self.proc.wait(15), 0)

    def test_the_wheel_scrolls_the_failure_output(self):
        self.serve(SETUP_ERROR)
        self.launch()
        self.start_screen("w1-start")
        self.s.click(749, 505)  # Build my recomp
        # The box opens at the end: the thumb at the bottom of its track.
        self.see("w2-failed", [(850, 480, LOGBOX), (BAR_X, BAR_BOTTOM, THUMB), (BAR_X, BAR_TOP, PANEL)])
        self.s.wheel(450, 360, 4, 3)  # nine lines up
        self.see("w3-up", [(BAR_X, BAR_BOTTOM, PANEL)])
        self.s.click(460, 538)  # First error: near the top, the error line is the output's second
        self.see("w4-first-error", [(BAR_X, BAR_TOP, THUMB), (BAR_X, BAR_BOTTOM, PANEL)])
        self.s.wheel(450, 360, 5, 30)  # down, past the end
        self.see("w5-end", [(BAR_X, BAR_BOTTOM, THUMB), (BAR_X, BAR_TOP, PANEL)])
        self.assertEqual(stop(self.proc), 0)

    def test_the_title_reaches_the_window_manager_as_utf8(self):
        self.launch()
        props = subprocess.run(["xprop", "-id", self.s.window, "-notype", "_NET_WM_NAME", "WM_NAME"],
                               env={**os.environ, "DISPLAY": self.display, "LC_ALL": "C.UTF-8"}, capture_output=True,
                               check=True, timeout=30).stdout.decode("utf-8")
        title = "Skarncliff \u2014 recomp installer %s" % os.environ.get("INSTALLER_VERSION", "v0.1.0")
        self.assertIn('_NET_WM_NAME = "%s"\n' % title, props)
        self.assertIn('WM_NAME = "%s"\n' % title, props)
        types = self.s.x(["xprop", "-id", self.s.window, "_NET_WM_NAME", "WM_NAME"])
        self.assertIn("_NET_WM_NAME(UTF8_STRING)", types)
        self.assertIn("WM_NAME(COMPOUND_TEXT)", types)
        self.assertEqual(stop(self.proc), 0)


class Scaled(unittest.TestCase):
    """A desktop at twice the usual scale (Xft.dpi 192): the window is twice
    as large and drawn at that scale, not enlarged."""

    def test_the_window_follows_xft_dpi(self):
        # -noreset: the resources would go with xrdb, the server's last client.
        xvfb, display = start_xvfb("-screen", "0", "1920x1200x24", "-noreset")
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.kill)
        env = {**os.environ, "DISPLAY": display}
        subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: 192\n", env=env, check=True, timeout=30)
        u = User(display=display)
        self.addCleanup(u.close)
        # The screenshot mode follows the scale too; it shows its window and ends.
        shots = u.path("shots")
        r = u.run(INSTALLER_E2E, "-shots", shots, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        shot = subprocess.run(["convert", os.path.join(shots, "screen-1.png"), "-depth", "8", "rgb:-"],
                              capture_output=True, check=True, timeout=60).stdout
        self.assertEqual(len(shot), 1800 * 1160 * 3)

        proc = u.start(INSTALLER_E2E)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = window_of(self, proc, u, display)
        info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True, check=True).stdout
        self.assertIn("Width: 1800\n", info)
        self.assertIn("Height: 1160\n", info)

        # The header, drawn at scale 2, is the screenshot mode's row for row.
        rows = 2 * 96 * 1800 * 3

        def header():
            return subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=env, capture_output=True,
                                  check=True, timeout=30).stdout[:rows]

        self.assertTrue(wait_for(lambda: header() == shot[:rows], 15), "the header differs from a drawing at scale 2")
        self.assertEqual(stop(proc), 0)


if __name__ == "__main__":
    unittest.main()
