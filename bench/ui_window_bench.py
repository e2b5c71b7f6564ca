# SPDX-License-Identifier: MIT
"""The window's costs, for several builds side by side: the time from start
to the first frame on screen and the memory then (Linux under Xvfb, or the
Windows build under Wine), with a saved state whose game and build folders
are named in ASCII or in Chinese, Japanese and Korean (so the first frame
needs the system's fallback fonts), and the CPU a window takes on each
screen while nobody touches it. bench/ui_window_bench.sh builds the
previous commit and runs this; by hand:

  python3 bench/ui_window_bench.py first-frame [--wine] --shim SHIM [--states ascii,cjk] [--languages en,ja] [--peer PEER] NAME=EXE...
  python3 bench/ui_window_bench.py idle [--wine] [--peer PEER] NAME=EXE...

EXE is an installer built with tests/fixtures/manifests/e2e.json (the
recomp-installer-e2e target); RECOMP_COMMIT must be the commit it was built
with. SHIM is the Linux build's bench/first_frame_shim.so, under Wine too.
PEER (Linux only) is bench/sdl_window_peer: a minimal SDL2 window with the
installer's hints and a bare loop of 30 ticks a second, measured in the same
run, and each build's figure is also given as a multiple of its."""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows"))
from e2e import COMMIT, MARK, TOOLS_REF, FakeHost, User, make_zip, processes_holding, start_xvfb, stop, wait_for  # noqa: E402

NAME = "skarncliff-recomp"
TICK = os.sysconf("SC_CLK_TCK")
SCREENS = ("start", "work", "done", "fail")


def cpu_seconds(pid):
    """The time a process's threads have run so far, in seconds: the
    scheduler's nanoseconds (a clock tick, 10 ms, is too coarse for a still
    window's fraction of a per cent), or its clock ticks where the kernel
    keeps no such figures. Threads that have ended count in neither."""
    if not os.path.exists("/proc/%d/schedstat" % pid):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:  # a thread that has just ended
            pass
    return total / 1e9


def window_shown(display, pattern="recomp installer", timeout=60):
    env = {**os.environ, "DISPLAY": display}
    return wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=env,
                                           capture_output=True, text=True).stdout.split(), timeout)


class Scene:
    """A user, a code host and the command line that bring the program to one screen."""

    def __init__(self, screen, host, user, wine=False):
        self.screen, self.user = screen, user
        game = user.path("games", "Skarncliff")
        os.makedirs(game, exist_ok=True)
        open(os.path.join(game, "skarn.bin"), "w").close()
        root = user.path("root")
        self.root = root
        if wine:
            long_setup = "@echo off\r\necho [1/2] Working> CON\r\nping -n %s 127.0.0.1 > nul\r\n" % MARK
            failing = "@echo off\r\necho [1/1] Checking> CON\r\nexit /b 1\r\n"
            setup, launcher = "setup.cmd", "Skarncliff (recomp).cmd"
            from wine import winpath
            state_root, state_game = winpath(root), winpath(game)
        else:
            long_setup = "echo '[1/2] Working'\nsleep %s\n" % MARK
            failing = "echo '[1/1] Checking'\nexit 1\n"
            setup, launcher = "setup.sh", "Skarncliff (recomp).sh"
            state_root, state_game = root, game
        host.archive("test/tools", TOOLS_REF, make_zip("tools-1111111", {"README": "tools"}))
        script = {"work": long_setup, "fail": failing}.get(screen, failing)
        host.archive("test/" + NAME, COMMIT, make_zip(NAME + "-" + COMMIT, {setup: script}))
        built = ""
        if screen == "done":
            os.makedirs(os.path.join(root, NAME), exist_ok=True)
            open(os.path.join(root, NAME, launcher), "w").close()
            built = COMMIT
        user.write_state(NAME, state_root, state_game, built)
        self.args = ["-build"] if screen in ("work", "fail") else []

    def settled(self):
        """Waits until the program shows its screen and has nothing left to do."""
        if self.screen == "work":
            wait_for(lambda: processes_holding(MARK), 120)
        if self.screen == "fail":
            wait_for(lambda: " setup exit " in self.user.log, 120)
        time.sleep(3)


def measure(pids, seconds):
    before = [cpu_seconds(p) for p in pids]
    time.sleep(seconds)
    after = [cpu_seconds(p) for p in pids]
    return [100.0 * (b - a) / seconds for a, b in zip(before, after)]


def idle_linux(exe, screen, seconds):
    xvfb, display = start_xvfb("-screen", "0", "1280x1024x24", "-noreset")
    host = FakeHost()
    u = User(host, display=display)
    try:
        scene = Scene(screen, host, u)
        proc = u.start(exe, *scene.args)
        if not window_shown(display):
            raise RuntimeError("no window: " + u.log)
        scene.settled()
        ours, server = measure([proc.pid, xvfb.pid], seconds)
        stop(proc)
        for kill in [p for p in processes_holding(MARK)]:
            os.kill(kill, 9)
        return ours, server
    finally:
        u.close()
        host.close()
        xvfb.kill()
        xvfb.wait()


PEER_TITLE = "sdl2 window peer"


def idle_peer(exe, seconds):
    """The CPU of the peer's bare loop, and the X server's beside it."""
    xvfb, display = start_xvfb("-screen", "0", "1280x1024x24", "-noreset")
    u = User(display=display)
    try:
        proc = u.start(exe)
        if not window_shown(display, PEER_TITLE):
            raise RuntimeError("no window of the peer")
        time.sleep(3)
        ours, server = measure([proc.pid, xvfb.pid], seconds)
        stop(proc)
        return ours, server
    finally:
        u.close()
        xvfb.kill()
        xvfb.wait()


def wine_pids(exe):
    """The Windows program's process (its command line is the program's
    Windows path), and the Wine server's."""
    def cmdline(pid):
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")

    base = os.path.basename(exe)
    prog = [p for p in processes_holding(base) if cmdline(p).endswith("\\" + base)]
    server = []
    for p in os.listdir("/proc"):
        try:
            if p.isdigit() and open("/proc/%s/comm" % p).read().strip().startswith("wineserver"):
                server.append(int(p))
        except OSError:
            pass
    return prog, server


def idle_wine(exe, screen, seconds):
    from wine import WineUser, wine_session_ended

    class Display:
        pass

    xvfb, name = start_xvfb("-screen", "0", "1280x1024x24", "-noreset")
    display = Display()
    display.name = name
    host = FakeHost()
    u = WineUser(display, host)
    try:
        scene = Scene(screen, host, u, wine=True)
        u.start(exe, *scene.args, limit=600)
        if not window_shown(name, timeout=120):
            raise RuntimeError("no window: " + u.log)
        scene.settled()
        prog, server = wine_pids(exe)
        if len(prog) != 1 or len(server) != 1:
            raise RuntimeError("the program's and the server's processes: %s, %s" % (prog, server))
        ours, wineserver = measure([prog[0], server[0]], seconds)
        u.wine("taskkill", "/IM", os.path.basename(exe))
        return ours, wineserver
    finally:
        for kill in processes_holding(MARK):
            os.kill(kill, 9)
        u.close()
        wine_session_ended()
        host.close()
        xvfb.kill()
        xvfb.wait()


# The folders of the saved state: the build folder (under the user's folder)
# and the folder of the game, which is found there.
STATES = {
    "none": None,
    "ascii": (("root",), ("games", "Skarncliff")),
    "cjk": (("\ube4c\ub4dc", "\u6e38\u620f"), ("\u30b2\u30fc\u30e0", "Skarncliff")),  # 빌드/游戏, ゲーム/Skarncliff
}


def write_state(user, state, wine=False):
    if STATES[state] is None:
        return
    root, game = (user.path(*parts) for parts in STATES[state])
    os.makedirs(game, exist_ok=True)
    open(os.path.join(game, "skarn.bin"), "w").close()
    if wine:
        from wine import winpath
        root, game = winpath(root), winpath(game)
    user.write_state(NAME, root, game)


def rss_kb(pid):
    """The resident memory of a process, kB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def stamped(stamp, log, timeout):
    if not wait_for(lambda: os.path.exists(stamp) and open(stamp).read().endswith("\n"), timeout, 0.005):
        raise RuntimeError("no first frame: " + log())
    return float(open(stamp).read())


def first_frame(exe, shim, state, lang):
    """Seconds from just before exec to the first frame's pixels on the
    server, and the program's resident memory half a second later (kB), with
    LANGUAGE=lang."""
    xvfb, display = start_xvfb("-screen", "0", "1280x1024x24", "-noreset")
    u = User(display=display)
    try:
        write_state(u, state)
        stamp = u.path("first-frame")
        u.env.update(LD_PRELOAD=shim, FIRST_FRAME_FILE=stamp, LANGUAGE=lang)
        t0 = time.clock_gettime(time.CLOCK_MONOTONIC)
        proc = u.start(exe)
        t1 = stamped(stamp, lambda: u.log, 30)
        time.sleep(0.5)
        rss = rss_kb(proc.pid)
        stop(proc)
        return t1 - t0, rss
    finally:
        u.close()
        xvfb.kill()
        xvfb.wait()


class WineSession:
    """One display and one running Wine session for every run: the time is
    the program's start, not Wine's."""

    def __init__(self):
        from wine import WINE, WINESERVER

        class Display:
            pass

        self.xvfb, name = start_xvfb("-screen", "0", "1280x1024x24", "-noreset")
        self.display = Display()
        self.display.name = name
        self.wineserver = WINESERVER
        env = {**os.environ, "DISPLAY": name, "WINEDEBUG": "-all"}
        subprocess.run([WINESERVER, "-p"], env=env, check=True, timeout=60)
        subprocess.run(["timeout", "120", WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=130)

    def close(self):
        subprocess.run(["timeout", "30", self.wineserver, "-k"], env={**os.environ, "WINEDEBUG": "-all"})
        self.xvfb.kill()
        self.xvfb.wait()


def first_frame_wine(exe, shim, state, lang, session):
    """first_frame for the Windows build, in the running session."""
    from wine import WineUser
    u = WineUser(session.display)
    try:
        write_state(u, state, wine=True)
        stamp = u.path("first-frame")
        u.env.update(LD_PRELOAD=shim, FIRST_FRAME_FILE=stamp, FIRST_FRAME_X="1", LANGUAGE=lang)
        t0 = time.clock_gettime(time.CLOCK_MONOTONIC)
        proc = u.start(exe, limit=120)
        t1 = stamped(stamp, lambda: u.output(exe), 60)
        time.sleep(0.5)
        prog, _ = wine_pids(exe)
        rss = rss_kb(prog[0]) if len(prog) == 1 else 0
        u.wine("taskkill", "/IM", os.path.basename(exe))
        proc.wait(60)
        return t1 - t0, rss
    finally:
        u.close()


def builds(specs):
    out = []
    for s in specs:
        name, exe = s.split("=", 1)
        if not os.path.isfile(exe):
            sys.exit("no such program: " + exe)
        out.append((name, os.path.abspath(exe)))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["first-frame", "idle"])
    ap.add_argument("builds", nargs="+", help="NAME=EXE")
    ap.add_argument("--shim", help="first_frame_shim.so (first-frame)")
    ap.add_argument("--states", default="ascii,cjk", help="first-frame: saved states, of " + ",".join(STATES))
    ap.add_argument("--languages", default="en", help="first-frame: LANGUAGE of each run (en,ja)")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--wine", action="store_true", help="Windows programs under Wine")
    ap.add_argument("--peer", help="bench/sdl_window_peer (Linux): the minimal window and bare loop beside them")
    args = ap.parse_args()
    bs = builds(args.builds)
    if args.peer and args.wine:
        sys.exit("--peer: the peer is a Linux program")
    peer = builds(["sdl2 window=" + args.peer])[0] if args.peer else None
    if args.what == "first-frame":
        states = [(st, lang) for st in args.states.split(",") for lang in args.languages.split(",")]
        shim = os.path.abspath(args.shim)
        runs = {(name, st): [] for name, _ in bs for st in states}
        peer_runs = []
        session = WineSession() if args.wine else None
        try:
            for _ in range(args.runs):  # alternating, so load changes hit all alike
                for st in states:
                    for name, exe in bs:
                        if session:
                            runs[(name, st)].append(first_frame_wine(exe, shim, st[0], st[1], session))
                        else:
                            runs[(name, st)].append(first_frame(exe, shim, st[0], st[1]))
                if peer:
                    peer_runs.append(first_frame(peer[1], shim, "none", "en"))
        finally:
            if session:
                session.close()
        where = "the Windows build under Wine, Xvfb" if args.wine else "Linux, Xvfb"
        print("Start to first frame on screen (%s), %d runs each, ms; resident memory then, MB%s:" %
              (where, args.runs, "; median as a multiple of the minimal SDL2 window's" if peer else ""))
        print("%-24s %-6s %-5s %8s %8s %8s %8s %8s" % ("build", "state", "lang", "median", "min", "max", "RSS",
                                                       "× peer" if peer else ""))
        base = statistics.median(r[0] for r in peer_runs) if peer else None

        def line(name, st, lang, rs):
            t = [r[0] for r in rs]
            rss = statistics.median(r[1] for r in rs) / 1024
            ratio = "%8.2f" % (statistics.median(t) / base) if base else ""
            print("%-24s %-6s %-5s %8.0f %8.0f %8.0f %8.1f %s" % (name, st, lang, 1000 * statistics.median(t),
                                                                 1000 * min(t), 1000 * max(t), rss, ratio))
        if peer:
            line(peer[0], "-", "-", peer_runs)
        for st in states:
            for name, _ in bs:
                line(name, st[0], st[1], runs[(name, st)])
        return
    where = "Wine (the .exe; the Wine server)" if args.wine else "Linux, Xvfb (the program; the X server)"
    print("CPU of an untouched window over %g s, %% of one core, %s:" % (args.seconds, where))
    if peer:
        ours, server = idle_peer(peer[1], args.seconds)
        print("%-8s %11.2f (%5.2f)   the peer's bare loop of 30 ticks a second" % ("peer", ours, server), flush=True)
    print("%-8s " % "screen" + " ".join("%24s" % name for name, _ in bs), flush=True)
    for screen in SCREENS:
        row = []
        for name, exe in bs:
            ours, server = (idle_wine if args.wine else idle_linux)(exe, screen, args.seconds)
            row.append("%11.2f (%5.2f)     " % (ours, server))
        print("%-8s " % screen + " ".join("%24s" % r for r in row), flush=True)


if __name__ == "__main__":
    main()
