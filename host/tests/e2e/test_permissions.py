"""Built-in commands and link opening, driven from pages inside the real window.

The test registers a fake default handler for web, mail and telephone
addresses in its own XDG folders; the handler appends each address it gets to
a file. The application's page (permissions.js of the test site) runs its
table of calls and synthetic clicks and saves what it saw into the download
folder; the test then clicks one link with the real (XTEST) mouse. After that
click the page moves the window to remote pages served by the test's own
loopback server, which also acts as the program's HTTP proxy, so that a page
can be served under any host name.
"""
import http.server
import json
import os
import stat
import threading
import time
import unittest
import urllib.parse

from Xlib import X
from Xlib.ext import xtest

from desktop import DesktopCase, LoopbackServer, TITLE

ACL = "Command {} not allowed by ACL"
NOT_FOUND = "Command {} not found"

# Served to every remote host; reports what the bridge answered, then goes
# where the report's reply says.
REMOTE_PAGE = b"""<!doctype html><meta charset="utf-8"><title>remote</title><script>
(async () => {
  const out = { origin: location.origin, bridge: typeof window.__VORN_HOST__ };
  const calls = [
    ["plugin:window|inner_size", {}], ["plugin:window|close", {}], ["plugin:window|title", { label: "main" }],
    ["plugin:opener|open_url", { url: "https://accounts.google.com/?via=remote" }],
    ["app_info", {}], ["db_open", { dbName: "x.sqlite3" }], ["smtp_status", {}], ["print_list_printers", {}],
    ["save_download", new Uint8Array([104, 105])],
  ];
  for (const [name, args] of calls) {
    try { out[name] = "resolved " + JSON.stringify(await window.__VORN_HOST__.invoke(name, args, { headers: { "x-file-name": "remote.txt" } })); }
    catch (e) { out[name] = String(e); }
  }
  const reply = await fetch("/report", { method: "POST", body: JSON.stringify(out) });
  const { next } = await reply.json();
  if (next) location.href = next;
})();
</script>"""

# A host that begins with the page scheme's name (and with the page host of
# the other platform's build).
LOOKALIKE = "http://vorn.localhost.evil.test/remote.html"


class ProxySite(LoopbackServer):
    """A loopback HTTP proxy that answers every address itself.

    It keeps each page's report by host and tells the first remote page to
    go on to the lookalike host."""

    def __init__(self):
        self.reports = {}
        self.lock = threading.Lock()
        self.done = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def host(self):
                return urllib.parse.urlsplit(self.path).hostname or self.headers.get("Host", "").split(":")[0]

            def do_GET(self):
                body = REMOTE_PAGE if urllib.parse.urlsplit(self.path).path == "/remote.html" else b""
                self.send_response(200 if body else 404)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                host = self.host()
                with site.lock:
                    site.reports[host] = json.loads(body)
                    if len(site.reports) == 2:
                        site.done.set()
                answer = json.dumps({"next": LOOKALIKE if host == "127.0.0.1" else None}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *args):
                pass

        self.serve(Handler)


def register_fake_handler(root, data_home):
    """A default handler for http, https, mailto and tel that records each
    address it is given, one per line, in the returned file."""
    record = os.path.join(root, "opened.txt")
    script = os.path.join(root, "record-url")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    os.chmod(script, stat.S_IRWXU)
    apps = os.path.join(data_home, "applications")
    os.makedirs(apps, exist_ok=True)
    kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "x-scheme-handler/tel"]
    with open(os.path.join(apps, "vorn-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n")
        f.write(f"Exec={script} %u\nMimeType={';'.join(kinds)};\n")
    with open(os.path.join(apps, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{k}=vorn-test-browser.desktop\n" for k in kinds))
    return record


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def wait_for(predicate, proc, what, timeout=90):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        if proc.poll() is not None:
            raise AssertionError(f"the program ended while waiting for {what}: " + proc.stderr.read().decode(errors="replace"))
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def via(address):
    """The marker the page put into a sign-in address."""
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(address).query)
    return query.get("via", ["?"])[-1]


class Permissions(DesktopCase):
    def test_built_in_commands_links_and_remote_pages(self):
        site = ProxySite()
        self.addCleanup(site.stop)
        record = register_fake_handler(self.root, self.env["XDG_DATA_HOME"])
        downloads = os.path.join(self.root, f"permissions-{site.port}")
        os.makedirs(downloads)
        # The proxy is read from the environment; a desktop session's own
        # proxy settings would take its place, so none is named.
        session = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "desktop_session", "gnome_desktop_session_id", "kde_full_session")
        env = {k: v for k, v in self.env.items() if k.lower() not in session}
        env.update(VORN_DOWNLOAD_DIR=downloads, http_proxy=f"http://127.0.0.1:{site.port}", no_proxy="", GIO_USE_PROXY_RESOLVER="libproxy")
        proc = self.start(env)
        window = self.server.wait_window()
        report_path = os.path.join(downloads, "permissions.json")
        wait_for(lambda: os.path.exists(report_path), proc, "the page's report")
        with open(report_path) as f:
            report = json.load(f)

        # The real mouse on a "_blank" link to the sign-in page.
        inner = next(r for n, a, r in report["calls"] if n == "window|inner_position")["value"]
        link = report["link"]
        x = int(inner["x"] + (link["left"] + link["width"] / 2) * link["ratio"])
        y = int(inner["y"] + (link["top"] + link["height"] / 2) * link["ratio"])
        xtest.fake_input(self.server.x, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.server.x, X.ButtonPress, 1)
        xtest.fake_input(self.server.x, X.ButtonRelease, 1)
        self.server.x.sync()

        remote_done = site.done.wait(90)
        expected_opened = {"call", "click", "span", "shadow", "base", "ctrl", "shift", "mouse"}
        deadline = time.monotonic() + 30
        while len(read_lines(record)) < len(expected_opened) and time.monotonic() < deadline:
            time.sleep(0.1)
        # Time for any address that should not have opened to arrive.
        time.sleep(1.5)
        opened = read_lines(record)
        self.server.close(window)
        code, err = self.finish(proc)
        self.assertEqual(code, 0, err)

        self.check_calls(report["calls"])
        self.check_clicks(report["clicks"])
        # Only the sign-in page opened, each time with its whole address.
        self.assertEqual(sorted(via(a) for a in opened), sorted(expected_opened), opened)
        sign_in_call = next(a["url"] for n, a, r in report["calls"] if n == "opener|open_url" and via(a["url"]) == "call")
        self.assertIn(sign_in_call, opened)
        for address in opened:
            self.assertTrue(address.startswith("https://accounts.google.com/o/oauth2/v2/auth?client_id="), address)
        self.assertTrue(remote_done, f"the remote pages did not both report: {site.reports}")
        self.check_remote(site.reports)
        # Nothing the remote pages sent was saved.
        self.assertEqual(sorted(os.listdir(downloads)), ["permissions.json", "probe.txt"])

    def check_calls(self, calls):
        answers = {}
        for name, args, result in calls:
            answers[(name, json.dumps(args, sort_keys=True))] = result

        def answer(name, args=None):
            return answers[(name, json.dumps(args or {}, sort_keys=True))]

        def ok(name, args=None):
            result = answer(name, args)
            self.assertTrue(result["ok"], (name, result))
            return result["value"]

        size = {"width": 1280, "height": 800}
        self.assertEqual(ok("window|inner_size"), size)
        self.assertEqual(ok("window|inner_size", {"label": "main"}), size)
        self.assertEqual(ok("window|outer_size"), size)  # no window manager, so no frame
        self.assertEqual(ok("webview|webview_size", {"label": "main"}), size)
        self.assertEqual(ok("webview|webview_position"), {"x": 0, "y": 0})
        self.assertEqual(ok("window|inner_position"), ok("window|outer_position"))
        self.assertEqual(ok("window|scale_factor"), 1)
        self.assertEqual(ok("window|title"), TITLE)
        self.assertEqual(ok("window|theme"), "light")
        flags = {
            "is_maximized": False, "is_minimized": False, "is_fullscreen": False, "is_visible": True,
            "is_decorated": True, "is_resizable": True, "is_maximizable": True, "is_minimizable": True,
            "is_closable": True, "is_enabled": True, "is_always_on_top": False,
        }
        for flag, value in flags.items():
            self.assertIs(ok("window|" + flag), value, flag)
        self.assertIsInstance(ok("window|is_focused"), bool)
        screen = {"name": None, "size": {"width": self.screen[0], "height": self.screen[1]}, "position": {"x": 0, "y": 0}, "scaleFactor": 1}
        monitors = ok("window|available_monitors")
        self.assertEqual(len(monitors), 1, monitors)
        # Xvfb may or may not give its one output a model name.
        screen["name"] = monitors[0]["name"]
        self.assertEqual(monitors, [screen])
        self.assertEqual(ok("window|current_monitor"), screen)
        self.assertEqual(ok("window|primary_monitor"), screen)
        self.assertEqual(ok("window|monitor_from_point", {"x": 10, "y": 10.5}), screen)
        self.assertIsNone(ok("window|monitor_from_point", {"x": -5, "y": 10}))
        self.assertEqual(
            answer("window|monitor_from_point", {"x": "10", "y": 10}),
            {"ok": False, "value": 'invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: string "10", expected f64'},
        )
        cursor = ok("window|cursor_position")
        self.assertEqual(sorted(cursor), ["x", "y"])
        self.assertEqual(ok("window|get_all_windows"), ["main"])
        self.assertEqual(ok("webview|get_all_webviews"), [{"label": "main", "windowLabel": "main"}])
        self.assertIsNone(ok("window|internal_toggle_maximize"))
        self.assertEqual(answer("window|inner_size", {"label": "other"}), {"ok": False, "value": "window not found"})
        self.assertEqual(answer("webview|webview_size", {"label": "other"}), {"ok": False, "value": "webview not found"})

        refused = [
            "window|close", "window|destroy", "window|hide", "window|set_position", "window|set_size", "window|maximize",
            "window|set_title", "webview|set_webview_size", "process|exit", "app|app_hide", "opener|open_path",
            "opener|reveal_item_in_dir", "Window|inner_size",
        ]
        absent = [
            "menu|new", "tray|new", "path|resolve_directory", "event|listen", "image|new", "app|version", "resources|close",
            "window|activity_name", "webview|internal_toggle_devtools",
        ]
        for name, args, result in calls:
            if name in refused:
                self.assertEqual(result, {"ok": False, "value": ACL.format("plugin:" + name)}, name)
            if name in absent:
                self.assertEqual(result, {"ok": False, "value": NOT_FOUND.format("plugin:" + name)}, name)
        self.assertEqual({n for n, a, r in calls} & set(refused + absent), set(refused + absent))

        for name, args, result in calls:
            if name != "opener|open_url":
                continue
            if via(args["url"]) == "call":
                self.assertEqual(result, {"ok": True, "value": None})
            else:
                self.assertEqual(result, {"ok": False, "value": "Not allowed to open url " + args["url"]}, args)

    def check_clicks(self, clicks):
        cancelled = {"blank", "inner_span", "shadow", "base_target", "ctrl", "shift", "elsewhere", "mailto", "tel", "http", "precancelled"}
        self.assertEqual({k for k, v in clicks.items() if v is True}, cancelled, clicks)
        self.assertEqual({k for k, v in clicks.items() if v is False}, set(clicks) - cancelled, clicks)

    def check_remote(self, reports):
        self.assertEqual(set(reports), {"127.0.0.1", "vorn.localhost.evil.test"})
        for host, report in reports.items():
            self.assertEqual(report["bridge"], "object", host)
            names = [
                "plugin:window|inner_size", "plugin:window|close", "plugin:window|title", "plugin:opener|open_url",
                "app_info", "db_open", "smtp_status", "print_list_printers", "save_download",
            ]
            for name in names:
                self.assertEqual(report[name], ACL.format(name), (host, name))


if __name__ == "__main__":
    unittest.main()
