# SPDX-License-Identifier: MIT
"""The Windows programs themselves under Wine and Xvfb: their DLLs, the
command line, a manifest that does not decode, the scale, and the six
screenshots against the Linux build's."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from wine import (GAME_MANIFEST, HEADER, INSTALLER, INSTALLER_BROKEN, INSTALLER_E2E, LH, LINUX_INSTALLER, LW, WineTest,
                  wine_session_ended, winpath)


def accent_of(manifest):
    with open(manifest, encoding="utf-8") as f:
        v = int(json.load(f)["accent"].lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


ACCENT_PRODUCT = accent_of(GAME_MANIFEST)


# The lines that print a native path (C:\... under Windows, /tmp/... on
# Linux): the game folder and the build folder on the start screen, the
# build folder on the done screen. Rows in logical pixels, whole width.
PATH_LINES = {0: [(190, 209), (296, 315)], 1: [(296, 315)], 4: [(156, 177)]}


def rgba(png):
    """A PNG's size and its pixels as RGBA bytes, row after row."""
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, check=True,
                          timeout=60).stdout.split()
    px = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                        timeout=60).stdout
    return int(size[0]), int(size[1]), px


def shots_match_the_linux_builds(test, linux_env=None, wine_env=None):
    """The six screenshots of the Windows build (wine_env added to its
    environment) against the Linux build's (linux_env added), row by row,
    the rows of paths aside; the Windows program's user."""
    test.assertTrue(os.path.isfile(LINUX_INSTALLER),
                    "the Linux build's installer is needed to compare with (cmake --build --preset default): "
                    + LINUX_INSTALLER)
    # The Linux build, as its own tests run it: a fresh user, no display.
    lin = tempfile.mkdtemp(prefix="recomp-shots-linux-")
    test.addCleanup(shutil.rmtree, lin, True)
    for d in ("home", "config", "tmp"):
        os.makedirs(os.path.join(lin, d))
    env = {"PATH": "/usr/bin:/bin", "HOME": os.path.join(lin, "home"),
           "XDG_CONFIG_HOME": os.path.join(lin, "config"), "TMPDIR": os.path.join(lin, "tmp"),
           "SDL_VIDEODRIVER": "dummy", **(linux_env or {})}
    r = subprocess.run([LINUX_INSTALLER, "-shots", os.path.join(lin, "shots")], env=env, capture_output=True,
                       text=True, timeout=120)
    test.assertEqual(r.returncode, 0, r.stderr)

    u = test.user()
    u.env.update(wine_env or {})
    shots = u.path("shots")
    p = u.start(INSTALLER, "-shots", winpath(shots), limit=120)
    test.assertEqual(p.wait(130), 0, u.output(INSTALLER))
    test.assertEqual(sorted(os.listdir(shots)), ["screen-%d.png" % i for i in range(6)])
    test.assertIn(" start ", u.log, "the start line goes to the fake %AppData%")

    for i in range(6):
        with test.subTest(screen=i):
            w, h, win = rgba(os.path.join(shots, "screen-%d.png" % i))
            lw, lh, linux = rgba(os.path.join(lin, "shots", "screen-%d.png" % i))
            test.assertEqual((w, h), (LW, LH))
            test.assertEqual((lw, lh), (LW, LH))
            masked = set()
            for y0, y1 in PATH_LINES.get(i, []):
                masked.update(range(y0, y1))
            stride = w * 4
            differ = [y for y in range(h) if y not in masked and win[y * stride:(y + 1) * stride] !=
                      linux[y * stride:(y + 1) * stride]]
            test.assertEqual(differ, [], "screen-%d differs from the Linux build's in these rows" % i)
            # The path lines hold text on both, drawn at the same place.
            for y0, y1 in PATH_LINES.get(i, []):
                band = win[y0 * stride:y1 * stride]
                test.assertNotEqual(band, bytes(band[:4]) * (len(band) // 4), "no text in rows %d-%d" % (y0, y1))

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
        u = shots_match_the_linux_builds(self)
        self.assertNotIn(", in ", u.log.split(" start ", 1)[1].split("\n", 1)[0], "English: no language named")


if __name__ == "__main__":
    unittest.main()
