"""Runs the real program in a real window under an X server of the test's own.

Shared by the end-to-end tests. The program comes from $VORN_DESKTOP (set by
ctest). Each test gets its own Xvfb on a free display number (chosen by the
server itself), its own temporary HOME and XDG folders, and stops everything
it started.
"""
import http.server
import os
import subprocess
import tempfile
import threading
import time
import unittest

from Xlib import X, display as xdisplay, protocol

PROGRAM = os.environ.get("VORN_DESKTOP", "vorn-desktop")
TITLE = "Kestrune"


class LoopbackServer:
    """An HTTP server on a free loopback port, serving with the given handler
    class on a thread of its own until stop()."""

    def serve(self, handler):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class XServer:
    """An Xvfb server on a display number it picks itself."""

    def __init__(self, width=3000, height=2000):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.x = xdisplay.Display(self.name)

    def stop(self):
        try:
            self.x.close()
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def top_windows(self, title=TITLE):
        """The mapped top-level windows with this title."""
        found = []
        for w in self.x.screen().root.query_tree().children:
            try:
                if w.get_wm_name() == title and w.get_attributes().map_state == X.IsViewable:
                    found.append(w)
            except Exception:
                continue
        return found

    def wait_window(self, timeout=60, title=TITLE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.top_windows(title)
            if found:
                return found[0]
            time.sleep(0.05)
        raise AssertionError(f"no window titled {title!r} appeared")

    def close(self, window):
        """Closes the window as a user would: the WM_DELETE_WINDOW message."""
        wm_protocols = self.x.intern_atom("WM_PROTOCOLS")
        wm_delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=wm_protocols, data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.x.flush()


def xwininfo_size(server, window):
    """(width, height) as xwininfo reports them."""
    out = subprocess.run(["xwininfo", "-display", server.name, "-id", hex(window.id)], capture_output=True, text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Width:", "Height:"):
            if line.startswith(key):
                values[key] = int(line.split()[1])
    return values["Width:"], values["Height:"]


def xprop_min_size(server, window):
    """The minimum size from WM_NORMAL_HINTS, as xprop reports it."""
    out = subprocess.run(["xprop", "-display", server.name, "-id", hex(window.id), "WM_NORMAL_HINTS"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("program specified minimum size:"):
            parts = line.split(":", 1)[1].split()
            return int(parts[0]), int(parts[2])
    raise AssertionError("no minimum size in WM_NORMAL_HINTS: " + out)


def isolated_env(root, display=None, **extra):
    """An environment whose per-user folders all live under root."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_SCALE", "VORN_DOWNLOAD_DIR")}
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(
        HOME=os.path.join(root, "home"),
        XDG_DATA_HOME=os.path.join(root, "data"),
        XDG_CONFIG_HOME=os.path.join(root, "config"),
        XDG_CACHE_HOME=os.path.join(root, "cache"),
        XDG_RUNTIME_DIR=runtime,
        GDK_BACKEND="x11",
        # No accessibility bus in these tests; GTK would wait for one.
        NO_AT_BRIDGE="1",
    )
    os.makedirs(env["HOME"], exist_ok=True)
    if display is not None:
        env["DISPLAY"] = display
    env.update(extra)
    return env


class DesktopCase(unittest.TestCase):
    """A fresh X server, temporary folders and environment per test."""

    screen = (3000, 2000)

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = self._tmp.name
        self.server = XServer(*self.screen)
        self.env = isolated_env(self.root, self.server.name)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.server.stop()
        self._tmp.cleanup()

    def start(self, env=None):
        p = subprocess.Popen([PROGRAM], env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def finish(self, proc, timeout=30):
        """Waits for the program's end: (exit code, standard error text)."""
        _, err = proc.communicate(timeout=timeout)
        return proc.returncode, err.decode(errors="replace")
