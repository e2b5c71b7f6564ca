# SPDX-License-Identifier: MIT
"""Start-up through the real executable: flags, the start line, SIGTERM,
a manifest that does not decode, and -build against a local code host."""
import os
import re
import resource
import signal
import time
import unittest

from e2e import (COMMIT, INSTALLER, INSTALLER_BROKEN, INSTALLER_E2E, TOOLS_REF, VERSION, FakeHost, User,
                 make_zip, read, stop, wait_for)


class Flags(unittest.TestCase):
    def test_help_prints_the_usage_and_logs_nothing(self):
        for flag in ("-h", "-help", "--help"):
            u = User()
            self.addCleanup(u.close)
            r = u.run(INSTALLER, flag)
            self.assertEqual(r.returncode, 0, flag)
            self.assertIn("render each screen into this folder as a PNG, then quit", r.stderr)
            self.assertIn("start building at once (the game found or chosen before)", r.stderr)
            self.assertEqual(u.log, "")

    def test_a_bad_command_line_exits_with_two(self):
        for args in (["-nope"], ["-shots"], ["-build=maybe"]):
            u = User()
            self.addCleanup(u.close)
            r = u.run(INSTALLER, *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("Usage of ", r.stderr)
            self.assertEqual(u.log, "")


class Lifecycle(unittest.TestCase):
    def test_start_line_and_sigterm(self):
        u = User()
        self.addCleanup(u.close)
        p = u.start(INSTALLER)
        line = "start %s %s (%s)\n" % (INSTALLER, VERSION, COMMIT)
        self.assertTrue(wait_for(lambda: line in u.log), u.log)
        self.assertRegex(u.log, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) start ")
        self.assertEqual(stop(p), 0)

    def test_a_crash_ends_at_once_and_the_next_start_tells_of_it_once(self):
        u = User()
        self.addCleanup(u.close)
        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        p = u.start(INSTALLER, preexec_fn=no_core)
        self.assertTrue(wait_for(lambda: " start " in u.log), u.log)
        p.send_signal(signal.SIGSEGV)
        p.wait(10)
        self.assertEqual(p.returncode, -signal.SIGSEGV)
        self.assertRegex(u.log, r"\n\S+ panic: signal SEGV: Segmentation fault\n\S")
        notice = "The installer stopped unexpectedly last time; details in %s." % os.path.join(
            u.config, "tarnwick", "launcher.log")
        for starts, told in ((2, True), (3, False)):
            p = u.start(INSTALLER)
            self.assertTrue(wait_for(lambda: u.log.count(" start ") == starts), u.log)
            self.assertEqual(stop(p), 0)
            (self.assertIn if told else self.assertNotIn)(notice, p.stderr.read())

    def test_a_manifest_that_does_not_decode_is_fatal(self):
        u = User()
        self.addCleanup(u.close)
        r = u.run(INSTALLER_BROKEN)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith("launcher.json: "), r.stderr)
        last = u.log.splitlines()[-1]
        self.assertRegex(last, r"^\S+ stopped: launcher\.json: ")
        self.assertIn(" start %s " % INSTALLER_BROKEN, u.log)


class LongValues(unittest.TestCase):
    def test_a_megabyte_in_the_state_file_does_not_hold_the_window(self):
        # A build folder of a megabyte, which the start screen would show cut
        # to its box, is no folder of ours: it is taken as absent. A close
        # request ends the program at once; the bound is generous for a busy
        # machine (measuring every cut of the path took minutes).
        u = User()
        self.addCleanup(u.close)
        u.write_state("dravenhold-recomp", "/" + "r" * (1 << 20), "")
        p = u.start(INSTALLER)
        self.assertTrue(wait_for(lambda: " start " in u.log), u.log)
        time.sleep(1)  # the first frames, with the long texts on them
        asked = time.monotonic()
        self.assertEqual(stop(p, timeout=30), 0)
        self.assertLess(time.monotonic() - asked, 5, "the window took this long to close")


class BuildAtStart(unittest.TestCase):
    def test_build_flag_builds_end_to_end(self):
        host = FakeHost()
        self.addCleanup(host.close)
        setup = ("printf '\\033[1m[1/2] Checking %s\\033[0m\\r\\n' \"$1\"\n"
                 "printf '[2/2] Writing the launcher\\r\\n'\n"
                 "printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n")
        host.archive("test/skarncliff-recomp", COMMIT,
                     make_zip("skarncliff-recomp-" + COMMIT, {"setup.sh": setup}))
        host.archive("test/tools", TOOLS_REF, make_zip("tools-" + TOOLS_REF[:7], {"README": "tools"}))
        u = User(host)
        self.addCleanup(u.close)
        game = u.path("games", "Skarncliff")
        os.makedirs(game)
        open(os.path.join(game, "skarn.bin"), "w").close()
        root = u.path("root")
        u.write_state("skarncliff-recomp", root, game)

        # The loader's account of the libraries it loads: libcurl only once
        # the first transfer starts; it, libcrypto and fontconfig never at start.
        u.env.update(LD_DEBUG="files", LD_DEBUG_OUTPUT=u.path("ld"))
        p = u.start(INSTALLER_E2E, "-build")
        built = wait_for(lambda: u.state("skarncliff-recomp").get("built") == COMMIT, timeout=60)
        self.assertEqual(stop(p), 0)
        self.assertTrue(built, u.log)
        ld = read(u.path("ld.%d" % p.pid)).splitlines()
        loads = [line.split(";", 1)[1].strip() for line in ld if "file=libcurl.so.4 " in line and " by " in line]
        # By the program, or by the sanitizer's dlopen in a sanitized build.
        self.assertEqual(len(loads), 1, loads)
        self.assertTrue(loads[0].startswith("dynamically loaded by "), loads)
        at_start = [line for line in ld if "needed by %s [0]" % INSTALLER_E2E in line]
        self.assertTrue(any("file=libSDL2" in line for line in at_start), at_start)
        for lib in ("libcurl", "libcrypto", "libfontconfig"):
            self.assertFalse([line for line in at_start if "file=" + lib in line], lib)

        build_dir = os.path.join(root, "skarncliff-recomp")
        self.assertTrue(os.path.isfile(os.path.join(build_dir, "Skarncliff (recomp).sh")))
        self.assertTrue(os.path.isfile(os.path.join(root, "tools", "README")))
        logs = os.listdir(os.path.join(root, "logs"))
        self.assertEqual(len(logs), 1)
        self.assertRegex(logs[0], r"^skarncliff-recomp-\d{8}-\d{6}\.log$")
        log_path = os.path.join(root, "logs", logs[0])
        build_log = read(log_path)
        self.assertTrue(build_log.startswith("recomp installer: test/skarncliff-recomp at %s, linux/" % COMMIT))
        self.assertIn("\n> sh setup.sh %s\n" % game, build_log)
        self.assertIn("[1/2] Checking %s\n" % game, build_log)
        self.assertRegex(build_log, r"\n== exit code 0 after \d+s\n$")
        self.assertIn(" setup exit 0:  (its output: %s)\n" % log_path, u.log)


if __name__ == "__main__":
    unittest.main()
