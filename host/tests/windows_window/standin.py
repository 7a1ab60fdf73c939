"""Runs the Windows program under Wine in a real X server, with the project's
WebView2 stand-in beside it, and drives the stand-in over its line.

The program, the stand-in loader and the Wine prefix come from the
environment (set by ctest): VORN_WIN_DESKTOP, VORN_WIN_STANDIN, WINEPREFIX.
Each test copies the program into a folder of its own, with or without the
stand-in as WebView2Loader.dll. The tests of a module share one X server:
Wine's desktop process stays tied to the display it first met, so the
prefix's Wine processes are ended before the module's tests and after them,
and the prefix is never used without a display. The stand-in proves the
host's wiring, not WebView2's behaviour.
"""
import base64
import fcntl
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import XServer  # noqa: E402

PROGRAM = os.environ.get("VORN_WIN_DESKTOP", "vorn-desktop.exe")
STANDIN = os.environ.get("VORN_WIN_STANDIN", "WebView2Loader.dll")
APP_ID = "ug.vorn.pharmacy.pos"


def b64(text):
    return base64.b64encode(text if isinstance(text, bytes) else text.encode()).decode()


def unb64(text):
    return base64.b64decode(text)


def header_block(headers):
    return "\r\n".join(f"{k}: {v}" for k, v in headers)


def parse_headers(block):
    out = []
    for line in block.decode().split("\r\n"):
        if line:
            name, _, value = line.partition(": ")
            out.append((name, value))
    return out


class Driven:
    """One run of the program with the stand-in, and the line to drive it."""

    def __init__(self, case, env, program=None, args=()):
        self.case = case
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(90)
        env = dict(env, VORN_STANDIN_PORT=str(self.listener.getsockname()[1]))
        self.proc = case.wine([case.program_copy(with_standin=True, program=program), *args], env)
        try:
            self.sock, _ = self.listener.accept()
        except socket.timeout:
            self.proc.kill()
            raise AssertionError("the program never loaded the stand-in: " + self.proc.stderr.read().decode(errors="replace"))
        self.sock.settimeout(float(os.environ.get("VORN_STANDIN_TIMEOUT", "60")))
        self.file = self.sock.makefile("rb")
        self.log = []  # every line the stand-in sent, in order
        self.next_id = 0
        self._stderr = None

    def line(self):
        try:
            raw = self.file.readline()
        except (socket.timeout, TimeoutError):
            raise AssertionError("the stand-in went quiet; it last said: " + repr(self.log[-5:])) from None
        if not raw:
            raise AssertionError("the stand-in's line closed; the program said: " + self.stderr())
        text = raw.decode().rstrip("\n")
        self.log.append(text)
        return text

    def until(self, predicate):
        while True:
            fields = self.line().split("\t")
            if predicate(fields):
                return fields

    def send(self, verb, *fields):
        """Sends a command without waiting; returns its id."""
        self.next_id += 1
        ident = str(self.next_id)
        self.sock.sendall(("\t".join([verb, ident, *fields]) + "\n").encode())
        return ident

    def ask(self, verb, *fields):
        """Sends a command and returns the fields of its answer (without verb and id)."""
        ident = self.send(verb, *fields)
        return self.until(lambda f: len(f) > 1 and f[0] == verb and f[1] == ident)[2:]

    def started(self):
        """Waits until the program has asked the web view to load its start page."""
        return unb64(self.until(lambda f: f[0] == "navigate")[1]).decode()

    def recorded(self, kind):
        return [f.split("\t")[1:] for f in self.log if f.split("\t")[0] == kind]

    def request(self, method, uri, headers=(), body=None):
        """(status, headers, body) of the host's answer; None when the host left it unanswered."""
        answer = self.ask("request", method, uri, b64(header_block(headers)), "-" if body is None else b64(body))
        if answer[0] in ("none", "unfiltered"):
            return answer[0]
        return int(answer[0]), parse_headers(unb64(answer[2])), unb64(answer[3])

    def window(self, *resize):
        verb, extra = ("resize", [str(v) for v in resize]) if resize else ("window", [])
        answer = self.ask(verb, *extra)
        return dict(kv.split("=", 1) for kv in answer)

    def close(self):
        self.sock.sendall(b"close\t0\n")

    def finish(self, timeout=60):
        try:
            self.proc.wait(timeout)
        finally:
            self.file.close()
            self.sock.close()
            self.listener.close()
        return self.proc.returncode, self.stderr()

    def stderr(self):
        if self.proc.poll() is None:
            return ""
        if self._stderr is None:
            self._stderr = self.proc.stderr.read().decode(errors="replace").replace("\r\n", "\n")
            self.proc.stderr.close()
        return self._stderr


_server = None


def wine_env(display):
    env = {k: v for k, v in os.environ.items() if k not in ("VORN_STANDIN_PORT", "VORN_STANDIN_FAIL", "VORN_DOWNLOAD_DIR")}
    # No dialog of Wine's own may wait for a user; no Mono or Gecko installs.
    env.update(DISPLAY=display, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    return env


def setUpModule():
    global _server
    _server = XServer(3000, 2000)
    env = wine_env(_server.name)
    prefix = env["WINEPREFIX"]
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        if not os.path.exists(os.path.join(prefix, ".ready")):
            shutil.rmtree(prefix, ignore_errors=True)
            subprocess.run(["wineboot", "-i"], env=env, capture_output=True, check=True, timeout=300)
            subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=300)
            open(os.path.join(prefix, ".ready"), "w").close()


def tearDownModule():
    subprocess.run(["wineserver", "-k"], env=wine_env(_server.name), capture_output=True)
    _server.stop()


class WineCase(unittest.TestCase):
    """A temporary folder per test, under the module's X server."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = self._tmp.name
        self.server = _server
        self.procs = []
        self.env = wine_env(self.server.name)

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self._tmp.cleanup()

    def program_copy(self, with_standin, program=None):
        program = program or PROGRAM
        folder = tempfile.mkdtemp(dir=self.root)
        exe = os.path.join(folder, os.path.basename(program))
        shutil.copy(program, exe)
        if with_standin:
            shutil.copy(STANDIN, os.path.join(folder, "WebView2Loader.dll"))
        return exe

    def wine(self, args, env):
        p = subprocess.Popen(["wine", *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def driven(self, env=None, program=None, args=()):
        d = Driven(self, env or self.env, program, args)
        d.started()
        return d
