# SPDX-License-Identifier: MIT
"""What the tests of the Windows programs under Wine and Xvfb share
(program_test.py, building_test.py): the programs, a display of their own,
a fresh %AppData%, %USERPROFILE% and %TEMP% for each run, and a test case
that starts Wine's session on that display and probes its pixels."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import (COMMIT, MARK, TOOLS_REF, ConfigFiles, FakeHost, make_zip, processes_holding, read,  # noqa: E402
                 start_xvfb, wait_for)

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


def setup_processes():
    """Processes of a long setup still alive (Wine's processes are ours to see)."""
    return processes_holding(MARK)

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
    """The display and Wine's session for a module's tests; a user for each."""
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
