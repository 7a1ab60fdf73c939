"""Drives the real bridge-replay binary: calls in, replies out.

Shared by the integration tests. The binary comes from $BRIDGE_REPLAY (set by
ctest); each run gets its own temporary HOME and XDG folders unless the test
passes an environment of its own.

The same tests drive the Windows program under Wine when $VORN_WINE_RUN names
the build's wine-run script (ctest sets it, with $VORN_WINEPREFIX). Windows
finds its folders through the prefix, not the environment: for each run the
prefix's roaming application-data folder and Downloads folder are made links
to the test's XDG_DATA_HOME and HOME/Downloads, so the tests see the same
files on both platforms, and once the run is over they are real, empty
folders again, as in a new prefix: a link must not outlive the temporary
folder it points to. Those folders belong to the whole prefix, so these tests
and the known-folder tests take them in turn (ctest's resource lock), and a
setup test runs this file to get the prefix ready before any of them.
"""
import base64
import json
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("BRIDGE_REPLAY", "bridge-replay")
WINE_RUN = os.environ.get("VORN_WINE_RUN")
WINDOWS = bool(WINE_RUN)
# What differs by platform by design: the page origin (WebView2 serves the
# embedded site under an http origin) and the web view's tag in app_info.
PAGE_ORIGIN = "http://vorn.localhost" if WINDOWS else "vorn://localhost"
SHELL = "webview2-1" if WINDOWS else "webkitgtk-2"


def command():
    """The command line that starts the program under test."""
    if WINDOWS:
        return [WINE_RUN, os.environ["VORN_WINEPREFIX"], BINARY]
    return [BINARY]


def _windows_user():
    """The prefix's one user: (name, home folder). The prefix is made first,
    as its users are not there before."""
    prefix = os.environ["VORN_WINEPREFIX"]
    if not os.path.isfile(os.path.join(prefix, ".ready")):
        subprocess.run([WINE_RUN, prefix], check=True, stdin=subprocess.DEVNULL)
    users = os.path.join(prefix, "drive_c", "users")
    names = [u for u in os.listdir(users) if u != "Public"]
    assert len(names) == 1, names
    return names[0], os.path.join(users, names[0])


def _user_folders():
    """The prefix's folders that a run points elsewhere, and their Windows
    names."""
    user, home = _windows_user()
    return [(os.path.join(home, "AppData", "Roaming"), "C:\\users\\%s\\AppData\\Roaming" % user),
            (os.path.join(home, "Downloads"), "C:\\users\\%s\\Downloads" % user)]


def _point(link, target):
    os.makedirs(target, exist_ok=True)
    if os.path.islink(link):
        os.unlink(link)
    elif os.path.isdir(link):
        shutil.rmtree(link)
    os.symlink(target, link)


# Runs begun by prepare and not yet ended by finish.
_runs = 0


def prepare(env):
    """Gets the platform's folders ready for a run with env (Windows only);
    each call is ended by one call of finish."""
    global _runs
    if not WINDOWS:
        return env
    (roaming, _), (downloads, _) = _user_folders()
    _point(roaming, env["XDG_DATA_HOME"])
    _point(downloads, os.path.join(env["HOME"], "Downloads"))
    _runs += 1
    return dict(env, VORN_WINE_RAW="1")


def finish():
    """Ends a run begun by prepare: after the last one, the prefix's folders
    are real folders again."""
    global _runs
    if not WINDOWS:
        return
    _runs -= 1
    if _runs == 0:
        restore_user_folders()


def restore_user_folders():
    """Makes the prefix's user folders real, empty folders, as in a new
    prefix; one that is a real folder already is left as it is."""
    for link, _ in _user_folders():
        if os.path.islink(link):
            os.unlink(link)
        os.makedirs(link, exist_ok=True)


def shown_path(path):
    """A path of this machine as the program under test writes it during a
    run: as it is on Linux; on Windows through the prefix's folders, else
    drive Z:."""
    if not WINDOWS:
        return path
    for link, windows in _user_folders():
        if not os.path.islink(link):
            continue
        target = os.readlink(link)
        if path == target or path.startswith(target + "/"):
            return windows + path[len(target):].replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


def file_size_limit(limit):
    """Starts a child whose files may grow to at most limit bytes
    (RLIMIT_FSIZE, as `ulimit -f` sets it): a write past it fails, or, where
    the program leaves SIGXFSZ at its default, ends the program."""
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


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
    env = prepare(env or dict(os.environ))
    try:
        proc = subprocess.run(command(), input=text.encode(), capture_output=True, env=env, timeout=timeout)
    finally:
        finish()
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

    def __init__(self, env, timeout=60, preexec_fn=None):
        self.timeout = timeout
        env = prepare(env)
        try:
            self.proc = subprocess.Popen(command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, env=env, preexec_fn=preexec_fn)
        except BaseException:
            finish()
            raise
        self.next_id = 0

    def call(self, cmd, args=None, **kw):
        """Sends one call (kw: raw, headers, origin) and returns (ok, value
        or failure text)."""
        self.next_id += 1
        line = call(self.next_id, cmd, args=args, **kw)
        self.proc.stdin.write((json.dumps(line) + "\n").encode())
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        assert answer, "no reply to %s: the program ended with %s" % (cmd, self.proc.wait(timeout=self.timeout))
        reply = json.loads(answer)
        assert reply["id"] == self.next_id, reply
        return (True, reply["value"]) if reply["ok"] else (False, reply["error"])

    def close(self):
        if self.proc.stdin.closed:
            return b""
        self.proc.stdin.close()
        try:
            rest = self.proc.stdout.read()
            self.proc.wait(timeout=self.timeout)
            self.proc.stdout.close()
            self.proc.stderr.close()
        finally:
            finish()
        return rest

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    # The setup of the Windows runs: the prefix made, its user folders real.
    if WINDOWS:
        restore_user_folders()
