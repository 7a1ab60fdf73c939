"""Drives the real bridge-replay binary: calls in, replies out.

Shared by the integration tests. The binary comes from $BRIDGE_REPLAY (set by
ctest); each run gets its own temporary HOME and XDG folders unless the test
passes an environment of its own.
"""
import base64
import json
import os
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("BRIDGE_REPLAY", "bridge-replay")


def isolated_env(root, **extra):
    """An environment whose per-user folders all live under root."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "VORN_DOWNLOAD_DIR"}
    env.update(
        HOME=os.path.join(root, "home"),
        XDG_DATA_HOME=os.path.join(root, "data"),
        XDG_CONFIG_HOME=os.path.join(root, "config"),
    )
    os.makedirs(env["HOME"], exist_ok=True)
    env.update(extra)
    return env


def call(id, cmd, args=None, raw=None, headers=None, origin=None):
    """One input line as a dict."""
    line = {"id": id, "cmd": cmd}
    if args is not None:
        line["args"] = args
    if raw is not None:
        line["raw"] = base64.b64encode(raw).decode()
    if headers is not None:
        line["headers"] = headers
    if origin is not None:
        line["origin"] = origin
    return line


def run_lines(lines, env=None, timeout=300):
    """Sends the lines (dicts or raw text) and returns (replies by id, stdout lines, process)."""
    text = "".join((l if isinstance(l, str) else json.dumps(l)) + "\n" for l in lines)
    proc = subprocess.run([BINARY], input=text.encode(), capture_output=True, env=env, timeout=timeout)
    out = proc.stdout.decode().splitlines()
    replies = {}
    for line in out:
        reply = json.loads(line)
        replies.setdefault(json.dumps(reply["id"]), []).append(reply)
    return replies, out, proc


class ReplayCase(unittest.TestCase):
    """A test case with a fresh temporary folder and environment per test."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = self._tmp.name
        self.env = isolated_env(self.root)

    def tearDown(self):
        self._tmp.cleanup()

    def replay(self, lines, **kw):
        replies, out, proc = run_lines(lines, env=kw.pop("env", self.env), **kw)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return replies, out

    def one(self, line, **kw):
        """Runs one call and returns its single reply."""
        replies, out = self.replay([line], **kw)
        self.assertEqual(len(out), 1, out)
        return json.loads(out[0])


class Session:
    """One bridge-replay process driven call by call: each call waits for its
    reply before the next is sent, as the page's awaiting callers do."""

    def __init__(self, env, timeout=60):
        self.timeout = timeout
        self.proc = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.next_id = 0

    def call(self, cmd, args=None):
        """Sends one call and returns (ok, value or failure text)."""
        self.next_id += 1
        line = call(self.next_id, cmd, args=args)
        self.proc.stdin.write((json.dumps(line) + "\n").encode())
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        assert reply["id"] == self.next_id, reply
        return (True, reply["value"]) if reply["ok"] else (False, reply["error"])

    def close(self):
        if self.proc.stdin.closed:
            return b""
        self.proc.stdin.close()
        rest = self.proc.stdout.read()
        self.proc.wait(timeout=self.timeout)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return rest

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
