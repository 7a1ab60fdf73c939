"""The command bridge driven by a page inside the real window.

The test build's site (tests/e2e/site) reads its scenario from a database the
test prepares and records what it sees in the same database; a page on a
loopback HTTP server of the test's own stands in for a remote page.
"""
import http.server
import json
import os
import sqlite3
import threading
import time
import unittest

from desktop import DesktopCase, LoopbackServer

APP_ID = "ug.vorn.pharmacy.pos"

REMOTE_PAGE = b"""<!doctype html><meta charset="utf-8"><title>remote</title><script>
(async () => {
  const out = { desktop: typeof window.__VORN_HOST__ };
  for (const name of ["app_info", "db_open", "nope", "plugin:opener|open_url"]) {
    try { out[name] = "resolved " + JSON.stringify(await window.__VORN_HOST__.invoke(name, { dbName: "x.sqlite3", url: "https://accounts.google.com/" })); }
    catch (e) { out[name] = String(e); }
  }
  await fetch("/report", { method: "POST", body: JSON.stringify(out) });
})();
</script>"""


class RemoteSite(LoopbackServer):
    """A loopback HTTP server with one page; keeps the page's report."""

    def __init__(self):
        self.report = None
        self.got = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(REMOTE_PAGE)))
                self.end_headers()
                self.wfile.write(REMOTE_PAGE)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                site.report = json.loads(body)
                site.got.set()
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.serve(Handler)


class BridgeCase(DesktopCase):
    def prepare(self, mode, port=None):
        folder = os.path.join(self.env["XDG_DATA_HOME"], APP_ID)
        os.makedirs(folder, exist_ok=True)
        self.db_path = os.path.join(folder, "e2e.sqlite3")
        with sqlite3.connect(self.db_path) as db:
            db.execute("CREATE TABLE IF NOT EXISTS scenario(mode TEXT, port INTEGER)")
            db.execute("DELETE FROM scenario")
            db.execute("INSERT INTO scenario VALUES (?, ?)", (mode, port))
            db.execute("CREATE TABLE IF NOT EXISTS seen(name TEXT PRIMARY KEY, value TEXT)")
            db.execute("DELETE FROM seen")

    def seen(self):
        db = sqlite3.connect(self.db_path, timeout=10)
        try:
            return dict(db.execute("SELECT name, value FROM seen"))
        except sqlite3.OperationalError:
            return {}
        finally:
            db.close()

    def wait_seen(self, name, proc, timeout=300):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            values = self.seen()
            if name in values:
                return values
            if proc.poll() is not None:
                self.fail("the program ended early: " + proc.stderr.read().decode(errors="replace"))
            time.sleep(0.1)
        self.fail(f"the page never recorded {name!r}; it recorded {self.seen()}")


def rejected(text):
    return {"ok": False, "value": text}


class Bridge(BridgeCase):
    def test_page_calls_through_the_bridge_and_remote_pages_are_refused(self):
        remote = RemoteSite()
        self.addCleanup(remote.stop)
        self.prepare("bridge", remote.port)
        proc = self.start()
        window = self.server.wait_window()
        seen = self.wait_seen("done", proc)
        self.assertTrue(remote.got.wait(60), "the remote page sent no report")
        self.server.close(window)
        code, err = self.finish(proc)
        self.assertEqual(code, 0, err)

        decoded = {k: json.loads(v) if v[:1] in "{[" else v for k, v in seen.items()}
        self.assertEqual(decoded["desktop"], "yes")
        app_info = {"ok": True, "value": {"name": "vorn-desktop", "version": os.environ["VORN_VERSION"], "shell": "webkitgtk-2"}}
        self.assertEqual(decoded["app_info"], app_info)
        self.assertEqual(decoded["app_info_ignores_args"], app_info)
        for name in ["DB_OPEN", "db_open ", "db_opened", "nope"]:
            self.assertEqual(decoded["unknown:" + name], rejected(f"Command {name} not found"))
        self.assertEqual(
            decoded["db_open_number"],
            rejected("invalid args `dbName` for command `db_open`: invalid type: integer `5`, expected a string"),
        )
        self.assertEqual(
            decoded["db_open_empty"],
            rejected("invalid args `dbName` for command `db_open`: command db_open missing required key dbName"),
        )
        bytes_payload = rejected(
            "invalid args `dbName` for command `db_open`: command db_open expected a value for key dbName but the IPC call used a bytes payload"
        )
        self.assertEqual(decoded["db_open_raw"], bytes_payload)
        self.assertEqual(decoded["raw_big"], bytes_payload)
        self.assertEqual(
            decoded["plugin_args"],
            rejected("invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `5`, expected a string"),
        )
        # Byte arrays inside the argument object arrive as arrays of numbers.
        self.assertTrue(decoded["json_bytes"]["ok"], decoded["json_bytes"])
        self.assertEqual(decoded["json_bytes"]["value"]["rows"], [{"n": 3 * 1024 * 1024, "v": (1000003 * 7) & 255}])
        self.assertEqual(decoded["eval"], "refused: EvalError")
        self.assertEqual(decoded["wasm"], {"ok": True, "value": True})
        self.assertEqual(decoded["secure_context"], "true")
        self.assertEqual(decoded["visits"], "1")

        # A page of another origin has the bridge but every command is refused.
        report = remote.report
        self.assertEqual(report["desktop"], "object")
        for name in ["app_info", "db_open", "nope", "plugin:opener|open_url"]:
            self.assertEqual(report[name], f"Command {name} not allowed by ACL")

        # The page's storage outlives the run.
        self.prepare("bridge")
        proc = self.start()
        window = self.server.wait_window()
        seen = self.wait_seen("done", proc)
        self.server.close(window)
        self.assertEqual(self.finish(proc)[0], 0)
        self.assertEqual(seen["visits"], "2")

    def test_closing_while_a_call_is_in_flight_ends_with_0(self):
        self.prepare("slow")
        proc = self.start()
        window = self.server.wait_window()
        self.wait_seen("slow", proc)
        time.sleep(0.5)
        started = time.monotonic()
        self.server.close(window)
        code, err = self.finish(proc, timeout=30)
        self.assertEqual(code, 0, err)
        self.assertLess(time.monotonic() - started, 20, "the program waited for the call in flight")

    def test_page_loads_files_while_a_database_call_is_held(self):
        self.prepare("busy")
        downloads = os.path.join(self.root, "downloads")
        os.makedirs(downloads)
        # The test keeps the database's write lock, so the page's write waits
        # inside SQLite (up to its 5 s busy timeout) until the test lets go.
        writer = sqlite3.connect(self.db_path, isolation_level=None, timeout=10)
        self.addCleanup(writer.close)
        writer.execute("PRAGMA journal_mode = WAL")
        writer.execute("BEGIN IMMEDIATE")
        proc = self.start(dict(self.env, VORN_DOWNLOAD_DIR=downloads))
        window = self.server.wait_window()
        loads = self.wait_saved(downloads, "busy.json", proc)
        writer.execute("COMMIT")
        done = self.wait_saved(downloads, "busy-done.json", proc)
        self.server.close(window)
        self.assertEqual(self.finish(proc)[0], 0)

        self.assertEqual(loads, {"script": "while the held call was running", "image": "while the held call was running"})
        self.assertEqual(done["held"], {"ok": True, "value": {"rows": [], "numAffectedRows": 1, "insertId": 1}})
        self.assertEqual(done["order"], list(range(10)))
        self.assertEqual(done["queued"], [{"ok": True, "value": {"rows": [{"i": i}], "numAffectedRows": 0, "insertId": None}} for i in range(10)])

    def wait_saved(self, folder, name, proc, timeout=90):
        """The JSON value of a file the page saved under folder."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for where, _, files in os.walk(folder):
                if name in files:
                    with open(os.path.join(where, name)) as f:
                        return json.load(f)
            if proc.poll() is not None:
                self.fail("the program ended early: " + proc.stderr.read().decode(errors="replace"))
            time.sleep(0.05)
        self.fail(f"the page never saved {name}")


if __name__ == "__main__":
    unittest.main()
