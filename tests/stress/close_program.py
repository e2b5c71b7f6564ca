# SPDX-License-Identifier: MIT
"""Faults on purpose, through the real program: `-build` against a local code
host, then SIGTERM (the close button) at a random moment of the build. Each
close must end the program within a bound, with exit status 0, and leave no
process of the setup behind (each holds a marker in its command line).

    python3 close_program.py COUNT [SEED]     (INSTALLER_E2E names the program)
"""
import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import (COMMIT, INSTALLER_E2E, TOOLS_REF, FakeHost, User, make_zip, processes_holding,  # noqa: E402
                 read, wait_for)

BOUND = 15.0  # seconds from SIGTERM to the program's end; it waits up to 5 s for its tasks


def setup_script(mark):
    # Every process the setup starts runs through a link to sleep named with the mark.
    return ("ln -sf \"$(command -v sleep)\" ./%s\n"
            "echo '[1/3] Preparing'\n"
            "./%s 60 &\n"
            "sh -c './%s 60 & ./%s 60; :' &\n"
            "i=0\n"
            "while [ $i -lt 2000 ]; do echo \"[2/3] Working $i\"; i=$((i+1)); ./%s 0.005; done\n"
            "wait\n") % ((mark,) * 5)


def moment(rng):
    """From the start line: a third within the downloads, a third around the setup's start, a third while
    it runs."""
    lo, hi = rng.choice([(0.0, 0.05), (0.05, 0.3), (0.3, 2.0)])
    return rng.uniform(lo, hi)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else int(time.time())
    print("close_program: %d closes, seed %d" % (count, seed), flush=True)
    rng = random.Random(seed)
    mark = "recomp-close-%d-sleep" % os.getpid()

    host = FakeHost()
    host.archive("test/skarncliff-recomp", COMMIT,
                 make_zip("skarncliff-recomp-" + COMMIT,
                          {"setup.sh": setup_script(mark), "data.bin": os.urandom(1 << 20)}))
    host.archive("test/tools", TOOLS_REF, make_zip("tools-" + TOOLS_REF[:7], {"README": "tools"}))
    u = User(host)
    game = u.path("games", "Skarncliff")
    os.makedirs(game)
    open(os.path.join(game, "skarn.bin"), "w").close()
    u.write_state("skarncliff-recomp", u.path("root"), game)

    failures = []
    slowest = 0.0
    in_setup = 0  # closes that came while the setup ran (its output is in the build log)
    logs = u.path("root", "logs")
    try:
        for i in range(count):
            starts = u.log.count(" start ")
            p = subprocess.Popen([INSTALLER_E2E, "-build"], env=u.env, cwd=u.dir,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            # Closing is possible once the program has started: its start line is written after its
            # signal handlers are in place and before the build starts.
            if not wait_for(lambda: u.log.count(" start ") > starts, timeout=BOUND, step=0.005):
                failures.append("run %d: no start line" % i)
            time.sleep(moment(rng))
            sent = time.monotonic()
            p.send_signal(signal.SIGTERM)
            try:
                _, err = p.communicate(timeout=BOUND)
            except subprocess.TimeoutExpired:
                p.kill()
                _, err = p.communicate()
                failures.append("run %d: still running %.0f s after SIGTERM" % (i, BOUND))
                continue
            took = time.monotonic() - sent
            newest = max((os.path.join(logs, f) for f in os.listdir(logs)), key=os.path.getmtime, default="") \
                if os.path.isdir(logs) else ""
            if newest and "[2/3] Working" in read(newest):
                in_setup += 1
            slowest = max(slowest, took)
            if p.returncode != 0:
                failures.append("run %d: exit status %d: %s" % (i, p.returncode, err.strip()[-300:]))
            left = processes_holding(mark)
            if left:
                failures.append("run %d: %d setup processes left (%s)" % (i, len(left), left[:5]))
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
    finally:
        host.close()
        subprocess.run(["rm", "-rf", u.dir])

    print("close_program: %d closes (%d while the setup ran), slowest end %.2f s after SIGTERM, %d failed"
          % (count, in_setup, slowest, len(failures)))
    for f in failures:
        print("  " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
