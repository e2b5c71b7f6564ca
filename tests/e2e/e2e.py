# SPDX-License-Identifier: MIT
"""Shared pieces of the end-to-end tests: a fresh user, a fake code host,
archives made the way the code host makes them, and the installer itself."""
import ctypes
import http.server
import io
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import zipfile

INSTALLER = os.environ.get("INSTALLER", "")
INSTALLER_BROKEN = os.environ.get("INSTALLER_BROKEN", "")
INSTALLER_E2E = os.environ.get("INSTALLER_E2E", "")
COMMIT = os.environ.get("RECOMP_COMMIT", "")
VERSION = os.environ.get("INSTALLER_VERSION", "v0.1.0")
TOOLS_REF = "1" * 40
# A number in the command line of every long-running process a test's setup
# starts (sleep's seconds, ping's count: about a year), by which what a test
# leaves is found and ended. Each run has its own, made from its process id:
# runs side by side (CTest's jobs, two checkouts' suites, the Linux suite
# beside the one under Wine) never take each other's processes for theirs.
MARK = "3%07d" % os.getpid()  # Linux's process ids stay below 2**22


def wait_for(condition, timeout=30.0, step=0.05):
    """Polls until condition() is true; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def start_xvfb(*args, timeout=20):
    """A private Xvfb on a display number it finds free itself (-displayfd):
    guessing one from the socket folder misses displays that exist only as
    abstract sockets. Returns the process and the display's name (":N")."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", *args], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    end = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(r, 16) if ready else b""
            if not chunk:
                proc.kill()
                proc.wait()
                raise RuntimeError("Xvfb did not report its display")
            number += chunk
    finally:
        os.close(r)
    return proc, ":" + number.decode().strip()


def processes_holding(mark):
    """Processes whose command line holds mark (a long setup's children):
    as a word of its own when mark is a number, not as a part of a longer
    one."""
    pattern = re.compile(rb"(?<![0-9])" + re.escape(mark.encode()) + rb"(?![0-9])")
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if pattern.search(f.read()):
                        found.append(int(pid))
            except OSError:
                pass
    return found


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def make_zip(top, files, modes=None):
    """A ZIP with one top folder, as `git archive --prefix=top/` makes it."""
    modes = modes or {}
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo(top + "/"), b"")
        for name, data in files.items():
            info = zipfile.ZipInfo(top + "/" + name)
            info.create_system = 3
            info.external_attr = (0o100000 | modes.get(name, 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buf.getvalue()


class FakeHost:
    """Archives and release lists on 127.0.0.1, replaceable while it runs."""

    def __init__(self):
        self.routes = {}
        self.lock = threading.Lock()
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with host.lock:
                    status, body = host.routes.get(self.path, (404, b"Not Found"))
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def route(self, path, body, status=200):
        with self.lock:
            self.routes[path] = (status, body)

    def archive(self, repo, ref, zip_bytes):
        self.route("/%s/archive/%s.zip" % (repo, ref), zip_bytes)

    def releases(self, repo, releases):
        self.route("/repos/%s/releases?per_page=5" % repo, json.dumps(releases).encode())

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ConfigFiles:
    """The diagnostic log and the state files in self.config's tarnwick folder."""

    @property
    def log(self):
        return read(os.path.join(self.config, "tarnwick", "launcher.log"))

    def state(self, name):
        text = read(os.path.join(self.config, "tarnwick", name + ".json"))
        return json.loads(text) if text else {}

    def write_state(self, name, root, game, built=""):
        os.makedirs(os.path.join(self.config, "tarnwick"), exist_ok=True)
        with open(os.path.join(self.config, "tarnwick", name + ".json"), "w") as f:
            json.dump({"root": root, "game": game, "built": built}, f)


class User(ConfigFiles):
    """A fresh home, configuration and temporary folder, and the environment
    the installer runs in (no real display unless one is given)."""

    def __init__(self, host=None, display=None):
        self.dir = tempfile.mkdtemp(prefix="recomp-e2e-")
        self.home = os.path.join(self.dir, "home")
        self.config = os.path.join(self.dir, "config")
        self.tmp = os.path.join(self.dir, "tmp")
        self.cache = os.path.join(self.dir, "cache")
        for d in (self.home, self.config, self.tmp, self.cache):
            os.makedirs(d)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # English, whatever the machine's locale: the tests read the texts.
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_CACHE_HOME=self.cache, TMPDIR=self.tmp,
                   LANGUAGE="en")
        if display:
            env["DISPLAY"] = display
            env.pop("SDL_VIDEODRIVER", None)
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        if host:
            env.update(TARNWICK_ARCHIVE_URL=host.url, TARNWICK_API_URL=host.url)
        else:
            env.update(TARNWICK_ARCHIVE_URL="http://127.0.0.1:9", TARNWICK_API_URL="http://127.0.0.1:9")
        self.env = env

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def close(self):
        """Removes the user's folders."""
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, exe, *args, **popen):
        return subprocess.Popen([exe, *args], env=self.env, cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, **popen)

    def run(self, exe, *args, timeout=30):
        return subprocess.run([exe, *args], env=self.env, cwd=self.dir, capture_output=True, text=True,
                              timeout=timeout)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def close_window(display, window):
    """Presses the window's close button as a window manager does: the
    WM_DELETE_WINDOW message of the ICCCM (the displays here have no
    window manager to press)."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    assert dpy, "cannot open display " + display
    try:
        ev = _ClientMessage(type=33, display=dpy, window=int(window), format=32,  # ClientMessage
                            message_type=x.XInternAtom(dpy, b"WM_PROTOCOLS", 0))
        ev.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        assert x.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(ev)), "XSendEvent failed"
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


def stop(proc, timeout=10):
    """Sends SIGTERM (as the session's end does: no question asked) and
    returns the exit status."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
    return proc.returncode
