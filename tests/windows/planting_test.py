# SPDX-License-Identifier: MIT
"""DLLs planted beside the program (a Downloads folder where a web page
dropped them) and in its working folder never run, under Wine with native
DLLs preferred for their names, through a whole build: WinHTTP (and the
jsproxy.dll that Wine's imports), oleacc (a screen reader's first request)
and oleaccrc, DirectWrite (a fallback font for a character the embedded
faces lack).

Two names are left to Wine's own choice (its builtin) and not planted, for
Wine loads them where Windows does not: version.dll, which Wine's user32
imports (Windows' does not), so Wine itself would load a planted one before
our first statement; and bcrypt.dll, which Wine's crypt32 imports: Wine's
WinHTTP loads crypt32 by a way that does not follow SetDefaultDllDirectories
(a LoadLibrary of crypt32 after it does), so after a first answer Wine
takes a bcrypt.dll beside the program; Windows applies the setting to
every load that names no folder. Our own bcrypt (each download's SHA-256)
is delay-loaded by the same hook as WinHTTP and oleacc, and that no eager
import of ours is left is scripts/check-imports.sh's check.

The planted DLL writes "<its path>.ran" when it is loaded; that it does is
shown first, by access_client, which imports oleacc.dll the usual way."""
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import COMMIT, TOOLS_REF, FakeHost, make_zip, read, wait_for  # noqa: E402
from wine import NAME, WINE, Display, WineUser, setup_processes, wine_session_ended, winpath  # noqa: E402

INSTALLER_E2E = os.environ.get("INSTALLER_E2E", "")
ACCESS_CLIENT = os.environ.get("ACCESS_CLIENT", "")
PLANTED_DLL = os.environ.get("PLANTED_DLL", "")
PLANTED = ("winhttp", "jsproxy", "oleacc", "oleaccrc", "dwrite")
NATIVE_FIRST = ",".join(PLANTED) + "=n,b"


def plant(folder):
    os.makedirs(folder, exist_ok=True)
    for name in PLANTED:
        shutil.copyfile(PLANTED_DLL, os.path.join(folder, name + ".dll"))


def markers(*folders):
    """The planted DLLs that ran, with the programs that loaded them."""
    return {f: read(os.path.join(d, f)) for d in folders for f in os.listdir(d) if f.lower().endswith(".ran")}


class Planting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine_session_ended()
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        wine_session_ended()
        cls.display.close()

    def setUp(self):
        for what, path in (("INSTALLER_E2E", INSTALLER_E2E), ("ACCESS_CLIENT", ACCESS_CLIENT),
                           ("PLANTED_DLL", PLANTED_DLL)):
            self.assertTrue(os.path.isfile(path), "%s: %s" % (what, path))

    def test_planted_dlls_never_run(self):
        self.addCleanup(lambda: [os.kill(p, signal.SIGKILL) for p in setup_processes()])
        host = FakeHost()
        self.addCleanup(host.close)
        setup = ("@echo off\r\n"
                 "echo [1/1] Writing the launcher> CON\r\n"
                 "echo @echo played^> \"%%~dp0played\"> \"Skarncliff (recomp).cmd\"\r\n")
        host.archive("test/skarncliff-recomp", COMMIT, make_zip(NAME + "-" + COMMIT, {"setup.cmd": setup}))
        host.archive("test/tools", TOOLS_REF, make_zip("tools-" + TOOLS_REF[:7], {"README": "tools"}))
        u = WineUser(self.display, host)
        self.addCleanup(u.close)
        u.env["WINEDLLOVERRIDES"] = NATIVE_FIRST
        downloads = u.path("home", "Downloads")
        plant(downloads)
        plant(u.dir)  # the working folder of what u starts
        exe = os.path.join(downloads, "Skarncliff-recomp-installer.exe")
        shutil.copyfile(INSTALLER_E2E, exe)
        shutil.copyfile(ACCESS_CLIENT, os.path.join(downloads, "access_client.exe"))

        # The plant works: a program that imports oleacc.dll eagerly loads the one beside it.
        subprocess.run(["timeout", "--kill-after=10", "60", WINE, winpath(os.path.join(downloads, "access_client.exe"))],
                       env=u.env, cwd=u.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        ran = markers(downloads, u.dir)
        self.assertEqual([k.lower() for k in ran], ["oleacc.dll.ran"], ran)
        self.assertIn("access_client.exe", next(iter(ran.values())))
        for f in ran:
            os.remove(os.path.join(downloads, f))

        # A build, whose folders show a character that needs a fallback font.
        game = u.path("games", "Skarncliff")
        os.makedirs(game)
        open(os.path.join(game, "skarn.bin"), "w").close()
        root = u.path("Bau \u65e5")
        u.write_state(NAME, winpath(root), winpath(game))
        p = u.start(exe, "-build", limit=240)
        built = wait_for(lambda: u.state(NAME).get("built") == COMMIT or p.poll() is not None, timeout=120)
        self.assertTrue(built and p.poll() is None, "%s%s%s" % (u.log, u.output(exe), markers(downloads, u.dir)))
        self.assertIsNotNone(self.display.window("^Skarncliff .* recomp installer v"), "the window did not appear")
        status, tree = u.client("tree", "60")  # oleacc in the installer: LresultFromObject
        self.assertEqual(status, 0, tree)
        self.assertIn("Play Skarncliff", "\n".join(tree))
        u.wine("taskkill", "/IM", os.path.basename(exe))
        self.assertEqual(p.wait(60), 0, u.output(exe))

        self.assertEqual(markers(downloads, u.dir), {})


if __name__ == "__main__":
    unittest.main()
