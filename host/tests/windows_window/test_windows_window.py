"""The Windows window under Wine: start-up and exit codes, the program file,
the window record, and the web view's wiring, driven through the project's
WebView2 stand-in. Page answers are compared with the Linux page protocol
(bridge-replay on Linux) and bridge answers with bridge-replay.exe, which runs
the same core without a window."""
import json
import os
import re
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from standin import APP_ID, PROGRAM, WineCase, b64, setUpModule, tearDownModule, unb64  # noqa: E402,F401

SITE = os.environ.get("VORN_SITE_DIR", "")
LINUX_REPLAY = os.environ.get("VORN_LINUX_REPLAY", "")
WIN_REPLAY = os.environ.get("VORN_WIN_REPLAY", "")
FAULTS = os.environ.get("VORN_WIN_FAULTS", "vorn-desktop-faults.exe")
PAGE = "http://vorn.localhost"
BRIDGE = "http://ipc.localhost"
LINUX_PAGE = "vorn://localhost"
SIGN_IN = "https://accounts.google.com/o/oauth2/v2/auth?client_id=x&scope=drive&via=test"


def pe_header(path):
    """(subsystem, stack reserve) from the optional header of a PE32+ file."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not a PE32+ file"
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    stack_reserve = struct.unpack_from("<Q", data, optional + 72)[0]
    return subsystem, stack_reserve


class ProgramFile(unittest.TestCase):
    def test_gui_program_with_a_one_mebibyte_main_stack(self):
        self.assertEqual(pe_header(PROGRAM), (2, 1048576))  # 2: IMAGE_SUBSYSTEM_WINDOWS_GUI


class StartUp(WineCase):
    def watch_windows(self, proc):
        """Whether a window titled Kestrune was ever viewable while proc ran."""
        seen = []

        def poll():
            while proc.poll() is None:
                if self.server.top_windows():
                    seen.append(True)
                time.sleep(0.02)

        t = threading.Thread(target=poll)
        t.start()
        return t, seen

    def test_without_loader_or_runtime_the_program_ends_with_101_and_shows_nothing(self):
        cases = [
            (False, None, "Failed to setup app: WebView2Loader.dll could not be loaded: "),
            (True, "environment", "Failed to setup app: the WebView2 runtime could not be started: "),
            (True, "controller", "Failed to setup app: the web view could not be created: "),
        ]
        for with_standin, fail, text in cases:
            with self.subTest(fail=fail or "no loader"):
                env = dict(self.env, VORN_STANDIN_FAIL=fail) if fail else self.env
                proc = self.wine([self.program_copy(with_standin)], env)
                watcher, seen = self.watch_windows(proc)
                _, err = proc.communicate(timeout=90)
                watcher.join()
                err = err.decode(errors="replace").replace("\r\n", "\n")
                self.assertEqual(proc.returncode, 101, err)
                self.assertTrue(err.startswith(text), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(seen, [], "a window was shown")


class Window(WineCase):
    def test_window_record_and_what_the_host_asks_of_the_web_view(self):
        d = self.driven()
        w = d.window()
        self.assertEqual(w["client"], "1280x800")
        self.assertEqual(w["visible"], "1")
        self.assertEqual(unb64(w["title"]).decode(), "Kestrune")
        self.assertEqual(w["bounds"], "0,0,1280,800")
        # The icons: the program's own resource 32512, at the system's large
        # and small sizes.
        self.assertEqual(w["bigicon"], w["systemicon"] + ",resource")
        self.assertEqual(w["smallicon"], "16x16,resource")
        # Never below the minimum content size; the web view follows.
        small = d.window(200, 100)
        self.assertEqual(small["client"], "1024x640")
        self.assertEqual(small["bounds"], "0,0,1024,640")
        self.assertEqual(small["outer"], small["mintrack"])
        grown = d.window(1500, 1000)
        self.assertEqual(grown["outer"], "1500x1000")

        env = d.recorded("environment")[0]
        self.assertEqual(env[0], "")  # the installed runtime, not a fixed one
        self.assertRegex(unb64(env[1]).decode(), r"(?i)^C:\\users\\[^\\]+\\AppData\\Local\\" + re.escape(APP_ID) + "$")
        self.assertEqual(env[2], "no-options")
        scripts = [unb64(s[0]).decode() for s in d.recorded("script")]
        self.assertEqual(len(scripts), 2, scripts)
        self.assertIn('"' + BRIDGE + '/"', scripts[0].replace("'", '"'))
        self.assertIn("__VORN_HOST__", scripts[0])
        self.assertIn("plugin:opener|open_url", scripts[1])
        self.assertEqual([(unb64(u).decode(), c) for u, c in d.recorded("filter")], [(PAGE + "/*", "0"), (BRIDGE + "/*", "0")])
        self.assertEqual(unb64(d.recorded("navigate")[0][0]).decode(), PAGE + "/index.html")
        self.assertIn(["IsZoomControlEnabled", "0"], d.recorded("setting"))
        self.assertEqual({h[0] for h in d.recorded("handler")},
                         {"WebResourceRequested", "NewWindowRequested", "NavigationStarting", "DownloadStarting"})

        d.close()
        code, err = d.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual([l for l in d.log if l.startswith(("unexpected", "offthread"))], [])


    def test_a_display_at_150_percent_scales_the_window_and_its_minimum(self):
        def set_dpi(value):
            subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                            "/d", str(value), "/f"], env=self.env, capture_output=True, check=True, timeout=60)

        set_dpi(144)
        self.addCleanup(set_dpi, 96)
        d = self.driven()
        w = d.window()
        self.assertEqual(w["client"], "1920x1200")
        self.assertEqual(w["systemicon"], "48x48")
        self.assertEqual(w["bigicon"], "48x48,resource")
        self.assertEqual(d.window(100, 100)["client"], "1536x960")
        d.close()
        self.assertEqual(d.finish()[0], 0)


def site_addresses():
    keys = []
    for folder, _, names in os.walk(SITE):
        for name in names:
            keys.append("/" + os.path.relpath(os.path.join(folder, name), SITE).replace(os.sep, "/"))
    extra = ["", "/", "/index", "/assets", "/assets/", "/404", "/assets/missing.js", "/favicon.ico", "/Index.html",
             "/ocr-models/missing.tar", "/index.html?v=2#top", "/assets%2Fmissing.js"]
    return sorted(keys) + extra


NONCE = re.compile(rb"nonce-\d+|nonce=\"\d+\"")


def masked(headers, body):
    return [(k, NONCE.sub(b"nonce", v.encode()).decode()) for k, v in headers], NONCE.sub(b"nonce", body)


class Pages(WineCase):
    def linux_answers(self, addresses):
        lines = "".join(json.dumps({"id": i, "page": LINUX_PAGE + a}) + "\n" for i, a in enumerate(addresses))
        out = subprocess.run([LINUX_REPLAY], input=lines.encode(), capture_output=True, timeout=300, check=True).stdout
        answers = {}
        for line in out.decode().splitlines():
            r = json.loads(line)
            headers = [(k, v.replace(LINUX_PAGE, PAGE)) for k, v in r["headers"]]
            answers[r["id"]] = (r["status"], headers, unb64(r["body"]))
        return [answers[i] for i in range(len(addresses))]

    def test_every_page_address_is_answered_as_the_linux_page_protocol_answers_it(self):
        addresses = site_addresses()
        expected = self.linux_answers(addresses)
        d = self.driven()
        for address, (status, headers, body) in zip(addresses, expected):
            with self.subTest(address=address):
                got = d.request("GET", PAGE + (address or "/"))
                self.assertEqual(got[0], status)
                self.assertEqual(masked(got[1], got[2]), masked(headers, body))
        # Any method, headers and body get the same answer.
        self.assertEqual(d.request("POST", PAGE + "/vorn-build.json", [("X-A", "1")], b"ignored"),
                         d.request("GET", PAGE + "/vorn-build.json"))
        # Addresses of other origins are left to the web view.
        self.assertEqual(d.request("GET", "http://vorn.localhost.evil.test/index.html"), "unfiltered")
        d.close()
        self.assertEqual(d.finish()[0], 0)
        self.assertEqual([l for l in d.log if l.startswith(("unexpected", "offthread"))], [])


def bridge_key(d):
    script = unb64(d.recorded("script")[0][0]).decode()
    return re.search(r'const key = "([0-9a-f]{32})"', script).group(1)


class Bridge(WineCase):
    def call(self, d, name, body=b"{}", raw=False, origin=PAGE, key=None, headers=()):
        h = [("Origin", origin), ("Content-Type", "application/octet-stream" if raw else "application/json"),
             ("Vorn-Invoke-Key", key or bridge_key(d)), *headers]
        return d.request("POST", f"{BRIDGE}/{name}", h, body)

    def replay_answers(self, calls, env):
        lines = []
        for i, (name, body, raw, headers) in enumerate(calls):
            line = {"id": i, "cmd": name}
            if raw:
                line["raw"] = b64(body)
            else:
                line["args"] = json.loads(body)
            if headers:
                line["headers"] = dict(headers)
            lines.append(json.dumps(line))
        out = subprocess.run(["wine", WIN_REPLAY], input=("\n".join(lines) + "\n").encode(), env=env,
                             capture_output=True, timeout=120, check=True).stdout
        replies = {}
        for line in out.decode().replace("\r\n", "\n").splitlines():
            r = json.loads(line)
            replies[r["id"]] = (r["ok"], r["value"] if r["ok"] else r["error"])
        return [replies[i] for i in range(len(calls))]

    def test_calls_are_answered_as_bridge_replay_answers_them(self):
        calls = [
            ("app_info", b"{}", False, ()),
            ("app_info", b'{"ignored": [1, 2]}', False, ()),
            ("DB_OPEN", b"{}", False, ()),
            ("db_open%20", b"{}", False, ()),
            ("db_open", b'{"dbName": 5}', False, ()),
            ("db_open", b"{}", False, ()),
            ("db_open", b"\x00\x01", True, ()),
            ("db_begin", b"{}", False, ()),
            ("print_raw", b'{"printer": "P", "docName": "d", "bytes": [256]}', False, ()),
            ("smtp_save_config", b'{"config": 5}', False, ()),
            ("plugin:opener|open_url", b'{"url": "https://example.com/"}', False, ()),
            ("plugin:window|close", b"{}", False, ()),
        ]
        d = self.driven()
        got = []
        for name, body, raw, headers in calls:
            status, hdrs, reply = self.call(d, name, body, raw, headers=headers)
            self.assertIn(status, (200, 400))
            self.assertIn(("Access-Control-Allow-Origin", PAGE), hdrs)
            got.append((status == 200, json.loads(reply)))
        replay = [(name.replace("%20", " "), body, raw, headers) for name, body, raw, headers in calls]
        self.assertEqual(got, self.replay_answers(replay, self.env))

        # A foreign origin: refused by the access check, with the ACL text.
        status, hdrs, reply = self.call(d, "app_info", origin="https://example.com")
        self.assertEqual((status, json.loads(reply)), (400, "Command app_info not allowed by ACL"))
        self.assertIn(("Access-Control-Allow-Origin", "https://example.com"), hdrs)
        # A wrong key: dropped, nothing the page can read (no CORS grant).
        status, hdrs, reply = self.call(d, "app_info", key="0" * 32)
        self.assertEqual((status, reply), (403, b""))
        self.assertNotIn("Access-Control-Allow-Origin", [k for k, _ in hdrs])
        # The preflight the page's fetch sends first.
        status, hdrs, _ = d.request("OPTIONS", BRIDGE + "/app_info", [("Origin", PAGE)])
        self.assertEqual(status, 204)
        self.assertIn(("Access-Control-Allow-Origin", PAGE), hdrs)
        self.assertIn(("Access-Control-Allow-Methods", "POST"), hdrs)

        d.close()
        code, err = d.finish()
        self.assertEqual(code, 0, err)
        self.assertIn("ignored a command call without the bridge key", err)
        self.assertEqual([l for l in d.log if l.startswith(("unexpected", "offthread"))], [])

    def test_closing_the_window_with_a_call_in_flight_ends_with_0(self):
        d = self.driven()
        status, _, reply = self.call(d, "db_open", b'{"dbName": "close-test.sqlite3"}')
        self.assertEqual(status, 200, reply)
        slow = json.dumps({"sql": "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) "
                                  "SELECT count(*) FROM c", "params": []})
        h = [("Origin", PAGE), ("Content-Type", "application/json"), ("Vorn-Invoke-Key", bridge_key(d))]
        pending = d.send("request", "POST", BRIDGE + "/db_execute", b64("\r\n".join(f"{k}: {v}" for k, v in h)), b64(slow))
        time.sleep(1)
        started = time.monotonic()
        d.close()
        code, err = d.finish(timeout=30)
        self.assertEqual(code, 0, err)
        self.assertLess(time.monotonic() - started, 20, "the program waited for the call in flight")
        self.assertFalse([l for l in d.log if l.startswith(f"request\t{pending}\t")], "the call in flight was answered")


class Links(WineCase):
    def test_new_windows_and_navigations_follow_the_link_rules(self):
        # Wine hands web addresses to xdg-open; a stand-in records them.
        record = os.path.join(self.root, "opened.txt")
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
        os.chmod(opener, stat.S_IRWXU)
        d = self.driven(dict(self.env, PATH=bin_dir + os.pathsep + self.env["PATH"]))

        self.assertEqual(d.ask("newwindow", SIGN_IN, "1"), ["1", "0"])  # handled, no window made
        self.assertEqual(d.ask("newwindow", "https://example.com/share?x=1", "1"), ["1", "0"])
        self.assertEqual(d.ask("newwindow", "mailto:a@example.com", "1"), ["1", "0"])
        self.assertEqual(d.ask("navigation", "mailto:a@example.com", "1"), ["1"])  # cancelled
        self.assertEqual(d.ask("navigation", "tel:+256700000000", "1"), ["1"])
        # Web addresses load in the window; from a remote page nothing opens.
        self.assertEqual(d.ask("navigation", "https://example.com/page", "1"), ["0"])
        self.assertEqual(d.ask("newwindow", SIGN_IN.replace("via=test", "via=remote"), "1"), ["1", "0"])

        deadline = time.monotonic() + 30
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(2)  # for anything that should not have opened to arrive
        d.close()
        self.assertEqual(d.finish()[0], 0)
        with open(record) as f:
            self.assertEqual(f.read().splitlines(), [SIGN_IN])


class Downloads(WineCase):
    def test_downloads_by_the_page_that_starts_them(self):
        folder = os.path.join(self.root, "saved")
        d = self.driven(dict(self.env, VORN_DOWNLOAD_DIR="Z:" + folder.replace("/", "\\")))
        proposed = b64("C:\\users\\me\\Downloads\\report.pdf")
        first = d.ask("download", "blob:http://vorn.localhost/1", proposed)
        second = d.ask("download", "blob:http://vorn.localhost/2", proposed)
        self.assertEqual([first[0], first[2], second[0], second[2]], ["0", "1", "0", "1"])
        self.assertEqual(unb64(first[1]).decode(), "Z:" + (folder + "/report.pdf").replace("/", "\\"))
        self.assertEqual(unb64(second[1]).decode(), "Z:" + (folder + "/report (2).pdf").replace("/", "\\"))
        # Both names are taken at once, so no later save can take them.
        self.assertEqual(sorted(os.listdir(folder)), ["report (2).pdf", "report.pdf"])

        self.assertEqual(d.ask("navigation", "https://example.com/", "1"), ["0"])
        refused = d.ask("download", "https://example.com/drop.sh", b64("C:\\users\\me\\Downloads\\drop.sh"))
        self.assertEqual(refused[0], "1")
        self.assertEqual(sorted(os.listdir(folder)), ["report (2).pdf", "report.pdf"])
        d.close()
        self.assertEqual(d.finish()[0], 0)


class FatalErrors(WineCase):
    """A failure inside the running loop ends the program with exit code 101
    and the failure's text on standard error, never with an abort. The test
    build vorn-desktop-faults throws where its argument says: inside a
    WebView2 event handler, a job run by the window procedure, or a thread of
    the program's own (where only the terminate handler can catch it)."""

    def test_a_throwing_callback_ends_with_101_and_its_text(self):
        bridge_headers = b64(f"Origin: {PAGE}\r\nContent-Type: application/json")
        cases = [
            ("page", ("request", "GET", PAGE + "/index.html", "", "-"),
             f"the page request for {PAGE}/index.html failed"),
            ("bridge", ("request", "POST", BRIDGE + "/app_info", bridge_headers, b64("{}")), "unknown error"),
            ("elsewhere", ("newwindow", "mailto:someone@example.com", "1"), "no way to open mailto:someone@example.com"),
            ("job", ("request", "GET", PAGE + "/index.html", "", "-"), "a queued job failed"),
            ("thread", None, "a worker of the program failed"),
        ]
        for fault, command, text in cases:
            with self.subTest(fault=fault):
                d = self.driven(program=FAULTS, args=[fault])
                if command:
                    d.send(*command)
                code, err = d.finish(timeout=30)
                self.assertEqual(code, 101, err)
                # Wine may add a line of its own after the program's last
                # one: a thread of its that still talks to the Wine server
                # when the process ends reports the broken connection
                # ("wine client error:..."). It is none of the program's text.
                lines = [line for line in err.splitlines() if not line.startswith("wine client error:")]
                self.assertEqual(lines[-1:], [text], err)
                self.assertNotIn("terminate called", err)


if __name__ == "__main__":
    unittest.main()
