# SPDX-License-Identifier: MIT
"""The Windows programs themselves under Wine and Xvfb: the six screenshots
against the Linux build's, -build end to end against a local code host, and
the window as a screen reader sees it from another process (access_client),
with a fresh %AppData%, %USERPROFILE% and %TEMP% for each run."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import (COMMIT, TOOLS_REF, ConfigFiles, FakeHost, make_zip, processes_holding, read, start_xvfb,  # noqa: E402
                 wait_for)

INSTALLER = os.environ.get("INSTALLER", "")
INSTALLER_E2E = os.environ.get("INSTALLER_E2E", "")
INSTALLER_BROKEN = os.environ.get("INSTALLER_BROKEN", "")
ACCESS_CLIENT = os.environ.get("ACCESS_CLIENT", "")
LINUX_INSTALLER = os.environ.get("LINUX_INSTALLER", "")
GAME_MANIFEST = os.environ.get("GAME_MANIFEST", os.path.join(os.path.dirname(__file__), "..", "..", "game",
                                                             "launcher.json"))
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
LW, LH = 900, 580
NAME = "skarncliff-recomp"
ACCENT, EDGE, HEADER, GOOD = (0x3A, 0x7B, 0xD5), (0x2A, 0x31, 0x42), (0x0B, 0x0E, 0x14), (0x4C, 0xC3, 0x8A)
PANEL, LOGBOX, BG = (0x1A, 0x1F, 0x2B), (0x0A, 0x0C, 0x11), (0x10, 0x13, 0x1A)
MARK = "31417"  # in the command line of every process a long setup starts


def accent_of(manifest):
    with open(manifest, encoding="utf-8") as f:
        v = int(json.load(f)["accent"].lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


ACCENT_PRODUCT = accent_of(GAME_MANIFEST)


def setup_processes():
    """Processes of a long setup still alive (Wine's processes are ours to see)."""
    return processes_holding(MARK)

# The lines that print a native path (C:\... under Windows, /tmp/... on
# Linux): the game folder and the build folder on the start screen, the
# build folder on the done screen. Rows in logical pixels, whole width.
PATH_LINES = {0: [(190, 209), (296, 315)], 1: [(296, 315)], 4: [(156, 177)]}


# The prefix's drive C:, where each test's user has its folders: a build
# refuses a folder that other users could change, and to Windows the Linux
# temporary folder is one (Wine shows its mode 1777 as full control for
# everyone: Windows has no sticky folders).
DRIVE_C = os.path.join(os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine"), "drive_c")


def winpath(p):
    """The Windows name of a Linux path (Wine's drive C: is the prefix's drive_c, Z: is /)."""
    p = os.path.abspath(p)
    if p.startswith(DRIVE_C + os.sep):
        return "C:" + p[len(DRIVE_C):].replace("/", "\\")
    return "Z:" + p.replace("/", "\\")


def rgba(png):
    """A PNG's size and its pixels as RGBA bytes, row after row."""
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, check=True,
                          timeout=60).stdout.split()
    px = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                        timeout=60).stdout
    return int(size[0]), int(size[1]), px


class Display:
    """A private Xvfb display with the pointer parked in a corner, so no
    button starts out under it."""

    def __init__(self):
        # -noreset: the pointer would go back to the middle each time the last client leaves.
        self.proc, self.name = start_xvfb("-screen", "0", "1280x1024x24", "-noreset")
        self.x(["xdotool", "mousemove", "--sync", "1279", "1023"])

    def x(self, cmd):
        return subprocess.run(cmd, env={**os.environ, "DISPLAY": self.name}, capture_output=True, check=True,
                              timeout=30).stdout

    def window(self, title_pattern):
        """The id and client-area position of the first window whose title matches."""
        ids = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_pattern],
                                              env={**os.environ, "DISPLAY": self.name}, capture_output=True,
                                              text=True).stdout.split(), 60)
        if not ids:
            return None
        info = self.x(["xwininfo", "-id", ids[0]]).decode()
        left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        width = int(re.search(r"Width:\s+(\d+)", info).group(1))
        height = int(re.search(r"Height:\s+(\d+)", info).group(1))
        return ids[0], left, top, width, height

    def grab(self, keep=None):
        raw = self.x(["import", "-window", "root", "-depth", "8", "rgb:-"])
        if keep:
            self.x(["import", "-window", "root", keep])
        return raw

    def click(self, x, y):
        """A press and release at (x, y), then the pointer back in its corner."""
        self.x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])
        time.sleep(0.15)
        self.x(["xdotool", "mousemove", "--sync", "1279", "1023"])

    def keys(self, window, *names):
        """Keys typed into a window. Wine ignores keys sent to a window
        (xdotool key --window): the window gets the focus, then the keys."""
        self.x(["xdotool", "windowfocus", "--sync", window])
        self.x(["xdotool", "key", "--delay", "80", *names])

    def close(self):
        self.proc.kill()
        self.proc.wait()


class WineUser(ConfigFiles):
    """A fresh user for a Windows program: %AppData%, %LocalAppData% (the
    archive cache), %USERPROFILE% and %TEMP% in a folder of our own on the
    prefix's drive C: (DRIVE_C says why). Wine
    sets those from its prefix when a process starts, so a batch file sets
    them before it starts the program."""

    def __init__(self, display, host=None):
        self.dir = tempfile.mkdtemp(prefix="recomp-wine-", dir=DRIVE_C)
        self.home, self.config, self.cache, self.tmp = (
            os.path.join(self.dir, d) for d in ("home", "config", "cache", "tmp"))
        for d in (self.home, self.config, self.cache, self.tmp):
            os.makedirs(d)
        url = host.url if host else "http://127.0.0.1:9"
        # English, whatever the machine's locale: the tests read the texts.
        self.env = {**os.environ, "DISPLAY": display.name, "WINEDEBUG": "-all", "TARNWICK_ARCHIVE_URL": url,
                    "TARNWICK_API_URL": url, "LANGUAGE": "en"}
        self.env.pop("WAYLAND_DISPLAY", None)
        self.procs = []

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def launcher(self, exe):
        """A batch file that starts exe with its arguments as this user."""
        bat = self.path("run-%s.cmd" % os.path.basename(exe))
        with open(bat, "w", newline="\r\n") as f:
            f.write("@echo off\n")
            for name, value in (("APPDATA", self.config), ("LOCALAPPDATA", self.cache), ("USERPROFILE", self.home),
                                ("TEMP", self.tmp), ("TMP", self.tmp)):
                f.write('set "%s=%s"\n' % (name, winpath(value)))
            f.write('"%s" %%*\n' % winpath(exe))
            f.write("exit /b %errorlevel%\n")
        return bat

    def start(self, exe, *args, limit=300):
        """Starts exe under Wine (through its batch file); output goes to files."""
        out = open(self.path("%s.out" % os.path.basename(exe)), "w")
        err = open(self.path("%s.err" % os.path.basename(exe)), "w")
        p = subprocess.Popen(["timeout", "--kill-after=10", str(limit), WINE, "cmd", "/c",
                              winpath(self.launcher(exe)), *args],
                             env=self.env, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        p.outputs = (out, err)
        self.procs.append(p)
        return p

    def output(self, exe):
        return read(self.path("%s.out" % os.path.basename(exe))) + read(self.path("%s.err" % os.path.basename(exe)))

    def client(self, *args, timeout=90):
        """access_client with args, run to its end: its status and its lines."""
        out = self.path("client.out")
        with open(out, "w") as f:
            status = subprocess.run(["timeout", "--kill-after=10", str(timeout), WINE, ACCESS_CLIENT, *args],
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=f,
                                    stderr=subprocess.STDOUT).returncode
        return status, read(out).splitlines()

    def wine(self, *args, timeout=60):
        """A program of Wine's own, run to its end."""
        return subprocess.run(["timeout", "--kill-after=10", str(timeout), WINE, *args], env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
            for f in p.outputs:
                f.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def wine_session_ended():
    """Waits until the prefix's Wine server has ended: the next program then
    starts a session (desktop window, explorer) on our display, not on the
    display (or none) of whatever ran before."""
    subprocess.run(["timeout", "--kill-after=10", "120", WINESERVER, "-w"], env={**os.environ, "WINEDEBUG": "-all"},
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class WineTest(unittest.TestCase):
    """The display, the Wine session and the users of the tests of the
    Windows programs (this file's and language_test.py's)."""

    @classmethod
    def setUpClass(cls):
        missing = [t for t in ("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify") if not shutil.which(t)]
        if missing:
            raise RuntimeError("needed for these tests: " + " ".join(missing))
        wine_session_ended()
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        wine_session_ended()
        cls.display.close()

    def setUp(self):
        self.assertTrue(os.path.isfile(INSTALLER), "INSTALLER: " + INSTALLER)
        self.assertTrue(os.path.isfile(INSTALLER_E2E), "INSTALLER_E2E: " + INSTALLER_E2E)
        self.assertTrue(os.path.isfile(INSTALLER_BROKEN), "INSTALLER_BROKEN: " + INSTALLER_BROKEN)

    def user(self, host=None):
        u = WineUser(self.display, host)
        self.addCleanup(u.close)
        return u

    def shots_match_the_linux_builds(self, linux_env=None, wine_env=None):
        """The six screenshots of the Windows build (wine_env added to its
        environment) against the Linux build's (linux_env added), row by row,
        the rows of paths aside."""
        self.assertTrue(os.path.isfile(LINUX_INSTALLER),
                        "the Linux build's installer is needed to compare with (cmake --build --preset default): "
                        + LINUX_INSTALLER)
        # The Linux build, as its own tests run it: a fresh user, no display.
        lin = tempfile.mkdtemp(prefix="recomp-shots-linux-")
        self.addCleanup(shutil.rmtree, lin, True)
        for d in ("home", "config", "tmp"):
            os.makedirs(os.path.join(lin, d))
        env = {"PATH": "/usr/bin:/bin", "HOME": os.path.join(lin, "home"),
               "XDG_CONFIG_HOME": os.path.join(lin, "config"), "TMPDIR": os.path.join(lin, "tmp"),
               "SDL_VIDEODRIVER": "dummy", **(linux_env or {})}
        r = subprocess.run([LINUX_INSTALLER, "-shots", os.path.join(lin, "shots")], env=env, capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)

        u = self.user()
        u.env.update(wine_env or {})
        shots = u.path("shots")
        p = u.start(INSTALLER, "-shots", winpath(shots), limit=120)
        self.assertEqual(p.wait(130), 0, u.output(INSTALLER))
        self.assertEqual(sorted(os.listdir(shots)), ["screen-%d.png" % i for i in range(6)])
        self.assertIn(" start ", u.log, "the start line goes to the fake %AppData%")

        for i in range(6):
            with self.subTest(screen=i):
                w, h, win = rgba(os.path.join(shots, "screen-%d.png" % i))
                lw, lh, linux = rgba(os.path.join(lin, "shots", "screen-%d.png" % i))
                self.assertEqual((w, h), (LW, LH))
                self.assertEqual((lw, lh), (LW, LH))
                masked = set()
                for y0, y1 in PATH_LINES.get(i, []):
                    masked.update(range(y0, y1))
                stride = w * 4
                differ = [y for y in range(h) if y not in masked and win[y * stride:(y + 1) * stride] !=
                          linux[y * stride:(y + 1) * stride]]
                self.assertEqual(differ, [], "screen-%d differs from the Linux build's in these rows" % i)
                # The path lines hold text on both, drawn at the same place.
                for y0, y1 in PATH_LINES.get(i, []):
                    band = win[y0 * stride:y1 * stride]
                    self.assertNotEqual(band, bytes(band[:4]) * (len(band) // 4), "no text in rows %d-%d" % (y0, y1))
        return u


class Program(WineTest):

    def test_each_executable_needs_only_the_systems_dlls(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump")
        self.assertTrue(objdump, "x86_64-w64-mingw32-objdump is needed for this test")
        prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
        system32 = {n.lower() for n in os.listdir(os.path.join(prefix, "drive_c", "windows", "system32"))}
        for exe in (INSTALLER, INSTALLER_E2E):
            dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True, timeout=60).stdout
            dlls = re.findall(r"DLL Name: (\S+)", dump)
            self.assertIn("KERNEL32.dll", dlls)
            self.assertEqual([d for d in dlls if d.lower() not in system32], [], exe)
            self.assertIn("(Windows GUI)", dump)

    def test_a_bad_command_line_exits_with_two(self):
        u = self.user()
        p = u.start(INSTALLER, "-nope", limit=60)
        self.assertEqual(p.wait(70), 2)
        self.assertIn("Usage of ", u.output(INSTALLER))
        self.assertEqual(u.log, "")

    def test_a_manifest_that_does_not_decode_stops_with_a_message_box(self):
        u = self.user()
        p = u.start(INSTALLER_BROKEN, limit=120)
        box = self.display.window("^recomp installer$")
        self.assertIsNotNone(box, "no message box: " + u.output(INSTALLER_BROKEN))
        self.display.x(["xdotool", "windowfocus", "--sync", box[0], "key", "Return"])  # OK
        self.assertEqual(p.wait(60), 1)
        self.assertTrue(u.output(INSTALLER_BROKEN).startswith("launcher.json: "), u.output(INSTALLER_BROKEN))
        last = u.log.splitlines()[-1]
        self.assertRegex(last, r"^\S+ stopped: launcher\.json: ")
        self.assertIn(" start %s " % winpath(INSTALLER_BROKEN), u.log)

    def test_the_frame_follows_the_displays_scale(self):
        # 144 dots per inch: a scale of 1.5 for a program that says it is DPI aware.
        u = self.user()
        key = "HKCU\\Control Panel\\Desktop"
        self.assertEqual(u.wine("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"), 0)
        wine_session_ended()
        try:
            shots = u.path("shots")
            p = u.start(INSTALLER, "-shots", winpath(shots), limit=120)
            self.assertEqual(p.wait(130), 0, u.output(INSTALLER))
        finally:
            u.wine("reg", "delete", key, "/v", "LogPixels", "/f")
            wine_session_ended()
        for i in range(6):
            w, h, px = rgba(os.path.join(shots, "screen-%d.png" % i))
            self.assertEqual((w, h), (1350, 870), "screen-%d" % i)
            at = lambda x, y: tuple(px[(int(y * 1.5) * w + int(x * 1.5)) * 4:][:3])  # noqa: E731
            self.assertEqual(at(450, 3), HEADER)
            self.assertEqual(at(450, 93), ACCENT_PRODUCT)  # the stripe, 4 logical rows high

    def test_six_screenshots_match_the_linux_builds(self):
        u = self.shots_match_the_linux_builds()
        self.assertNotIn(", in ", u.log.split(" start ", 1)[1].split("\n", 1)[0], "English: no language named")

    def see(self, shown, step):
        """Waits until shown() holds; keeps a screenshot when it does not."""
        if not wait_for(shown, 30, 0.2):
            keep = os.path.join(tempfile.gettempdir(), "recomp-wine-failed-%s.png" % step)
            self.display.grab(keep)
            self.fail("the %s screen was not seen (%s)" % (step, keep))

    def shows(self, left, top, probes):
        raw = self.display.grab()
        return all(tuple(raw[((top + y) * 1280 + left + x) * 3:][:3]) == c for x, y, c in probes)

    def building_user(self, setup):
        """A user whose remembered game is valid, with the setup served."""
        host = FakeHost()
        self.addCleanup(host.close)
        host.archive("test/skarncliff-recomp", COMMIT, make_zip(NAME + "-" + COMMIT, {"setup.cmd": setup}))
        host.archive("test/tools", TOOLS_REF, make_zip("tools-" + TOOLS_REF[:7], {"README": "tools"}))
        u = self.user(host)
        u.game = u.path("games", "Skarncliff")
        os.makedirs(u.game)
        open(os.path.join(u.game, "skarn.bin"), "w").close()
        u.root = u.path("Bau Ordner \u00c4\u65e5")  # UTF-16 at the system's calls, UTF-8 inside
        u.write_state(NAME, winpath(u.root), winpath(u.game))
        return u

    def test_closing_during_a_build_ends_the_setups_whole_tree(self):
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in setup_processes()])
        # One process in a console of its own, which closing the pseudo
        # console would leave running, and one attached to it.
        setup = ("@echo off\r\n"
                 "echo [1/2] Working> CON\r\n"
                 "start \"\" /min ping -n " + MARK + " 127.0.0.1\r\n"
                 "ping -n " + MARK + " 127.0.0.1 > nul\r\n")
        u = self.building_user(setup)
        p = u.start(INSTALLER_E2E, "-build", limit=240)
        self.assertTrue(wait_for(lambda: len(setup_processes()) >= 2 or p.poll() is not None, 120),
                        u.log + u.output(INSTALLER_E2E))
        win = self.display.window("^Skarncliff .* recomp installer v")
        self.assertIsNotNone(win, "the window did not appear")
        _, left, top, _, _ = win
        self.see(lambda: self.shows(left, top, [(850, 203, PANEL), (712, 522, EDGE), (42, 522, EDGE)]), "work")

        u.wine("taskkill", "/IM", os.path.basename(INSTALLER_E2E))
        self.assertEqual(p.wait(60), 0, u.output(INSTALLER_E2E))
        self.assertEqual(wait_for(lambda: setup_processes() == [], 20), True, "left running: %s" % setup_processes())

    def test_the_keyboard_drives_the_window(self):
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in setup_processes()])
        setup = ("@echo off\r\n"
                 "echo [1/2] Working> CON\r\n"
                 "ping -n " + MARK + " 127.0.0.1 > nul\r\n")
        u = self.building_user(setup)
        p = u.start(INSTALLER_E2E, "-build", limit=240)
        self.assertTrue(wait_for(lambda: setup_processes() or p.poll() is not None, 120), u.log + u.output(INSTALLER_E2E))
        win = self.display.window("^Skarncliff .* recomp installer v")
        self.assertIsNotNone(win, "the window did not appear")
        wid, left, top, _, _ = win
        shown = lambda probes: lambda: self.shows(left, top, probes)  # noqa: E731
        self.see(shown([(850, 203, PANEL), (33, 538, BG), (800, 300, BG)]), "work, no ring")

        self.display.keys(wid, "Tab")  # Show details, ringed
        self.see(shown([(33, 538, ACCENT), (116, 515, ACCENT), (701, 538, BG)]), "ring on Show details")
        self.display.keys(wid, "Return")
        self.see(shown([(800, 300, LOGBOX)]), "details")
        self.display.keys(wid, "Tab", "shift+Tab", "Tab")  # Cancel, back, Cancel again
        self.see(shown([(701, 538, ACCENT), (33, 538, BG)]), "ring on Cancel")
        self.display.keys(wid, "Escape")  # Cancel
        self.see(shown([(62, 167, GOOD), (450, 94, ACCENT)]), "start after Escape")
        self.assertEqual(wait_for(lambda: setup_processes() == [], 30), True, "left running: %s" % setup_processes())
        self.assertTrue(wait_for(lambda: " setup exit -2: " in u.log, 30), u.log)
        self.display.keys(wid, "Tab")  # the start screen's first button: Choose folder…
        self.see(shown([(671, 182, ACCENT), (631, 505, BG)]), "ring on Choose folder")

        u.wine("taskkill", "/IM", os.path.basename(INSTALLER_E2E))
        self.assertEqual(p.wait(60), 0, u.output(INSTALLER_E2E))

    def test_a_screen_reader_reads_and_presses_from_another_process(self):
        self.assertTrue(os.path.isfile(ACCESS_CLIENT), "ACCESS_CLIENT: " + ACCESS_CLIENT)
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in setup_processes()])
        # A setup that works a while (the work screen can be read), then fails.
        setup = ("@echo off\r\n"
                 "echo [1/2] Checking the tools> CON\r\n"
                 "ping -n 12 127.0.0.1 > nul\r\n"
                 "echo Setup stopped: missing tools> CON\r\n"
                 "exit /b 1\r\n")
        u = self.building_user(setup)
        p = u.start(INSTALLER_E2E, limit=300)
        self.assertIsNotNone(self.display.window("^Skarncliff .* recomp installer v"), "the window did not appear")

        # The start screen: the window's title, then in drawing order the
        # title, "Your game", whether and where the game was found, "Where to
        # build it" and the folder, the note, "Build my recomp".
        status, tree = u.client("tree", "60")
        self.assertEqual(status, 0, tree)
        rows = [[f.strip() for f in line.split(" | ")] for line in tree]
        depth = [len(line) - len(line.lstrip(" ")) for line in tree]
        title = "Skarncliff \u2014 recomp installer " + os.environ.get("INSTALLER_VERSION", "v0.1.0")
        self.assertEqual(rows[0][:2], ["client", title])
        expected = [
            (2, "statictext", "Skarncliff", "readonly"),
            (2, "statictext", "Recompiled for your computer, from your own copy of the game", "readonly"),
            (2, "statictext", os.environ.get("INSTALLER_VERSION", "v0.1.0"), "readonly"),
            (2, "grouping", "Your game", ""),
            (4, "statictext", "The folder you chose before", "readonly"),
            (4, "statictext", winpath(u.game), "readonly"),
            (4, "pushbutton", "Choose folder\u2026", "focusable"),
            (2, "grouping", "Where to build it", ""),
            (4, "statictext", winpath(os.path.join(u.root, NAME)), "readonly"),
            (4, "statictext", "The build stays here; your game folder is not changed.", "readonly"),
            (4, "pushbutton", "Change\u2026", "focusable"),
            (2, "statictext", "A test build of Skarncliff. The setup comes with the served archive.", "readonly"),
            (2, "statictext", "Nothing from the game is downloaded or shared.", "readonly"),
            (2, "pushbutton", "Build my recomp", "focusable"),
        ]
        self.assertEqual([(d, r[0], r[1], r[3]) for d, r in zip(depth[1:], rows[1:])], expected, "\n".join(tree))
        # Where the window is, at the display's scale of 1: the client area,
        # and "Build my recomp" at 634,478 inside it.
        _, left, top, _, _ = self.display.window("^Skarncliff .* recomp installer v")
        self.assertEqual(rows[0][4], "%d,%d,900,580" % (left, top))
        self.assertEqual(rows[-1][4], "%d,%d,230,54" % (left + 634, top + 478))

        # The alert is hooked before the build starts; pressing the button
        # through the interface starts it as a click would.
        alert_out = u.path("alert.out")
        with open(alert_out, "w") as f:
            alert = subprocess.Popen(["timeout", "--kill-after=10", "200", WINE, ACCESS_CLIENT, "alert", "180"],
                                     env=u.env, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: alert.poll() is None and alert.kill())
        self.assertTrue(wait_for(lambda: "ready" in read(alert_out) or alert.poll() is not None, 60), read(alert_out))
        status, said = u.client("press", "Build my recomp")
        self.assertEqual(status, 0, said)

        def work_screen():
            _, tree = u.client("tree", "10")
            return tree if any(line.strip().startswith("progressbar | ") for line in tree) else None
        tree = wait_for(work_screen, 60, 0.2)
        self.assertTrue(tree, "the work screen's elements did not appear: " + u.log)
        names = [[f.strip() for f in line.split(" | ")][:3] for line in tree]
        self.assertIn(["statictext", "Building your recomp", ""], names)
        self.assertIn(["pushbutton", "Cancel", ""], names)
        self.assertIn(["pushbutton", "Show details", ""], names)
        bars = [n for n in names if n[0] == "progressbar"]
        self.assertEqual(len(bars), 1)
        self.assertIn(bars[0][2], ("", "Step 1 of 2"))

        # The build fails: the alert says why.
        self.assertEqual(alert.wait(180), 0, read(alert_out) + u.log)
        self.assertIn("alert | alert | Missing tools", read(alert_out).splitlines())
        status, tree = u.client("tree")
        self.assertIn("The build stopped", "\n".join(tree))

        u.wine("taskkill", "/IM", os.path.basename(INSTALLER_E2E))
        self.assertEqual(p.wait(60), 0, u.output(INSTALLER_E2E))

    def test_build_flag_builds_end_to_end(self):
        # The setup writes to CON: under Wine a pseudo-console child with null
        # standard handles has no other way to the console.
        setup = ("@echo off\r\n"
                 "echo [1/2] Checking %~1> CON\r\n"
                 "echo [2/2] Writing the launcher> CON\r\n"
                 "echo @echo played^> \"%%~dp0played\"> \"Skarncliff (recomp).cmd\"\r\n"
                 "exit /b 0\r\n")
        u = self.building_user(setup)
        root, game = u.root, u.game

        p = u.start(INSTALLER_E2E, "-build", limit=240)
        built = wait_for(lambda: u.state(NAME).get("built") == COMMIT or p.poll() is not None, timeout=120)
        self.assertTrue(built and p.poll() is None, u.log + u.output(INSTALLER_E2E))

        # The done screen, as a person sees it.
        win = self.display.window("^Skarncliff .* recomp installer v")
        self.assertIsNotNone(win, "the window did not appear")
        _, left, top, width, height = win
        self.assertEqual((width, height), (LW, LH))
        probes = [(450, 10, HEADER), (450, 94, ACCENT), (60, 200, ACCENT), (622, 200, EDGE), (622, 308, EDGE)]
        self.see(lambda: self.shows(left, top, probes), "done")

        # Clicks: Play starts the launcher in its folder; Rebuild goes back to the start screen.
        self.display.click(left + 246, top + 225)  # Play Skarncliff
        played = os.path.join(root, NAME, "played")
        self.assertTrue(wait_for(lambda: os.path.exists(played), 30), "the launcher did not run")
        self.display.click(left + 739, top + 325)  # Rebuild
        self.see(lambda: self.shows(left, top, [(62, 167, GOOD), (654, 483, ACCENT)]), "start")

        # Closing the window (WM_CLOSE, as the close button sends it) ends it with status 0.
        u.wine("taskkill", "/IM", os.path.basename(INSTALLER_E2E))
        self.assertEqual(p.wait(60), 0, u.output(INSTALLER_E2E))

        build_dir = os.path.join(root, NAME)
        self.assertTrue(os.path.isfile(os.path.join(build_dir, "Skarncliff (recomp).cmd")))
        self.assertTrue(os.path.isfile(os.path.join(root, "tools", "README")))
        state = u.state(NAME)
        self.assertEqual(state, {"root": winpath(root), "game": winpath(game), "built": COMMIT})
        logs = os.listdir(os.path.join(root, "logs"))
        self.assertEqual(len(logs), 1)
        self.assertRegex(logs[0], r"^skarncliff-recomp-\d{8}-\d{6}\.log$")
        build_log = read(os.path.join(root, "logs", logs[0]))
        self.assertTrue(build_log.startswith("recomp installer: test/skarncliff-recomp at %s, windows/amd64\n" % COMMIT),
                        build_log)
        self.assertIn("\n> cmd.exe /c setup.cmd %s\n" % winpath(game), build_log)
        self.assertIn("[1/2] Checking %s" % winpath(game), build_log)
        self.assertIn("[2/2] Writing the launcher", build_log)
        self.assertRegex(build_log, r"\n== exit code 0 after \d+s\n$")
        log_path = winpath(os.path.join(root, "logs", logs[0]))
        self.assertIn(" setup exit 0:  (its output: %s)\n" % log_path, u.log)


if __name__ == "__main__":
    unittest.main()
