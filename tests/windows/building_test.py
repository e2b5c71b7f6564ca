# SPDX-License-Identifier: MIT
"""Builds by the Windows program under Wine and Xvfb, against a local code
host: -build end to end, closing during a build (asked first), a session's
end during one, the keyboard, and the window as a screen reader sees it
from another process (access_client)."""
import os
import re
import signal
import subprocess
import unittest

from wine import (ACCENT, ACCESS_CLIENT, BG, COMMIT, EDGE, GOOD, HEADER, INSTALLER_E2E, LH, LOGBOX, LW, MARK, NAME, PANEL,
                  WINE, WineTest, read, setup_processes, wait_for, winpath)


class Building(WineTest):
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

        # Closing the window (WM_CLOSE, as the close button sends it) asks
        # first and keeps building; "Stop and close" ends the whole tree.
        u.wine("taskkill", "/IM", os.path.basename(INSTALLER_E2E))
        self.see(lambda: self.shows(left, top, [(764, 522, ACCENT), (460, 522, EDGE), (850, 203, BG)]), "question")
        self.assertIsNone(p.poll())
        self.assertGreaterEqual(len(setup_processes()), 2, "the setup kept running")
        self.display.click(left + 552, top + 538)  # Stop and close
        self.assertEqual(p.wait(60), 0, u.output(INSTALLER_E2E))
        self.assertEqual(wait_for(lambda: setup_processes() == [], 20), True, "left running: %s" % setup_processes())

    def test_a_sessions_end_waits_for_the_build_then_cancels_it(self):
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in setup_processes()])
        setup = ("@echo off\r\n"
                 "echo [1/2] Working> CON\r\n"
                 "ping -n " + MARK + " 127.0.0.1 > nul\r\n")
        u = self.building_user(setup)
        p = u.start(INSTALLER_E2E, "-build", limit=240)
        self.assertTrue(wait_for(lambda: setup_processes() or p.poll() is not None, 120), u.log + u.output(INSTALLER_E2E))
        # A shut-down asked for while building waits: the window says not
        # now (Wine's wineboot, like Windows, asks before it ends a session).
        self.assertNotEqual(u.wine("wineboot", "--end-session"), 0, "the session's end went through")
        self.assertIsNone(p.poll(), u.output(INSTALLER_E2E))
        self.assertTrue(setup_processes(), "the setup kept running")
        # The session ends anyway (a critical end, which Wine's wineboot
        # does not make: the client sends it): the build is cancelled, its
        # log's trailer written, before the window's answer.
        status, said = u.client("endsession")
        self.assertEqual((status, said), (0, ["queryendsession 1, endsession 0"]))
        logs = os.listdir(os.path.join(u.root, "logs"))
        self.assertEqual(len(logs), 1)
        self.assertRegex(read(os.path.join(u.root, "logs", logs[0])), r"\n== exit code -2 after \d+s\n$")
        self.assertIn(" setup exit -2: ", u.log)
        self.assertEqual(setup_processes(), [])
        self.assertEqual(p.wait(60), 0, u.output(INSTALLER_E2E))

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
        # The free room on the build folder's drive comes in the second
        # frame: a walk that meets the first is walked again.
        def start_screen():
            status, tree = u.client("tree", "60")
            rows = [[f.strip() for f in line.split(" | ")] for line in tree]
            room = status == 0 and len(rows) > 9 and re.match(r"^(\d+\.\d GB|\d+ MB) free$", rows[9][1])
            return (tree, rows) if room else None
        walked = wait_for(start_screen, 60, 0.5)
        self.assertTrue(walked, "no start screen with the free room: %s" % (u.client("tree")[1],))
        tree, rows = walked
        rows[9][1] = "<room> free"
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
            (4, "statictext", "<room> free", "readonly"),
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
