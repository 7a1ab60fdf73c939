"""The replay tool end to end: the call contract as the page sees it."""
import json
import os
import subprocess
import unittest

from replay import PAGE_ORIGIN, SHELL, WINDOWS, ReplayCase, call, isolated_env, prepare, finish

# The build passes the project version.
APP_INFO = '{"name":"vorn-desktop","version":"%s","shell":"%s"}' % (os.environ["VORN_VERSION"], SHELL)


class CallContract(ReplayCase):
    def test_script_of_calls(self):
        lines = [
            call(1, "app_info"),
            call("two", "app_info", args={"anything": [1, {"x": None}]}),
            call([3], "app_info", raw=b"\x00\xff\x10"),
            call(4, "APP_INFO"),
            call(5, "app_info "),
            call(6, "db_opened", args={"dbName": "x"}),
            call(7, "app_info", origin="https://example.com"),
            call(8, "app_info", origin=PAGE_ORIGIN + ".example.com"),
            "this is not json",
            '{"id": 9}',
            call(10, "app_info", headers={"x-file-name": "a%20b.txt"}),
        ]
        replies, out = self.replay(lines)
        self.assertEqual(len(out), len(lines))
        # The value is embedded exactly as the host wrote it.
        for key in ("1", '"two"', "[3]", "10"):
            self.assertIn('"value":' + APP_INFO + "}", [l for l in out if l.startswith('{"id":' + key.replace(" ", ""))][0])
            self.assertEqual(replies[key], [{"id": json.loads(key), "ok": True, "value": json.loads(APP_INFO)}])
        expect_error = {
            "4": "Command APP_INFO not found",
            "5": "Command app_info  not found",
            "6": "Command db_opened not found",
            "7": "Command app_info not allowed by ACL",
            "8": "Command app_info not allowed by ACL",
        }
        for key, text in expect_error.items():
            self.assertEqual(replies[key], [{"id": int(key), "ok": False, "error": text}])
        malformed = replies["null"]
        self.assertEqual(len(malformed), 2)
        for r in malformed:
            self.assertFalse(r["ok"])
            self.assertTrue(r["error"].startswith("malformed line: "))

    def test_content_after_the_object_makes_a_line_malformed(self):
        # (line, id of its answer): white space after the object is allowed;
        # anything else is answered as a malformed line, never as the object.
        cases = [
            ('{"id":3,"cmd":"app_info"}{"id":4}', None),
            ('{"id":5,"cmd":"app_info"} x', None),
            ('{"id":6,"cmd":"app_info"},', None),
            ('{"id":7,"cmd":"app_info"}]', None),
            ('{"id":8,"cmd":"app_info"} "more"', None),
            ('{"id":9,"cmd":"app_info"} \t ', 9),
            ('  {"id":10,"cmd":"app_info"}\t', 10),
        ]
        replies, out = self.replay([line for line, _ in cases])
        self.assertEqual(len(out), len(cases), out)
        self.assertEqual(sorted(replies), sorted(json.dumps(i) for _, i in cases if i is not None) + ["null"])
        for _, i in cases:
            if i is not None:
                self.assertEqual(replies[str(i)], [{"id": i, "ok": True, "value": json.loads(APP_INFO)}])
        self.assertEqual(len(replies["null"]), sum(i is None for _, i in cases))
        for r in replies["null"]:
            self.assertFalse(r["ok"])
            self.assertTrue(r["error"].startswith("malformed line: "), r)

    def test_raw_control_byte_beside_the_id_makes_a_line_malformed(self):
        # The id is written back as it stands, so a raw control byte beside it
        # would make the reply no JSON. 0x1A, which ends a text stream on
        # Windows, is a byte like any other: the lines after it are read.
        lines = []
        for i, byte in enumerate("\x00\x01\x1a\x1f\x7f"):
            lines.append('{"id":%d%s,"cmd":"app_info"}' % (i, byte))
            lines.append('{"id":["x"%s],"cmd":"app_info"}' % byte)
        lines.append(call(99, "app_info"))
        replies, out = self.replay(lines)
        self.assertEqual(len(out), len(lines), out)
        self.assertEqual(sorted(replies), ["99", "null"])
        self.assertEqual(len(replies["null"]), len(lines) - 1)
        for r in replies["null"]:
            self.assertFalse(r["ok"])
            self.assertTrue(r["error"].startswith("malformed line: "), r)
        self.assertEqual(replies["99"], [{"id": 99, "ok": True, "value": json.loads(APP_INFO)}])

    def test_many_calls_each_answered_once(self):
        lines = [call(i, "app_info" if i % 2 else "nope") for i in range(5000)]
        replies, out = self.replay(lines)
        self.assertEqual(len(out), 5000)
        self.assertEqual(sorted(int(k) for k in replies), list(range(5000)))
        self.assertTrue(all(len(v) == 1 for v in replies.values()))

    def test_empty_input_exits_cleanly(self):
        replies, out = self.replay([])
        self.assertEqual(out, [])


@unittest.skipUnless(WINDOWS, "compares the Windows program with the Linux tool")
class SameBytesOnBothSystems(ReplayCase):
    def test_output_is_the_linux_tools_byte_for_byte(self):
        # Replies that do not depend on the system, each answered before the
        # next line is read, so both programs write them in the same order.
        lines = [
            call(1, "nope"),
            call("two", "app_info", origin="https://example.com"),
            "this is not json",
            '{"id":3,"cmd":"app_info"}{"id":4}',
            call(5, "n\u00f6pe \u2713"),
            call([6], "db_opened", args={"dbName": "x"}),
        ] * 20
        text = "".join((l if isinstance(l, str) else json.dumps(l)) + "\n" for l in lines).encode()
        linux = subprocess.run([os.environ["VORN_LINUX_REPLAY"]], input=text, capture_output=True,
                               env=isolated_env(os.path.join(self.root, "linux")), timeout=60)
        self.assertEqual(linux.returncode, 0, linux.stderr.decode())
        self.assertEqual(linux.stdout.count(b"\n"), len(lines))
        # Plain wine, which passes the program's bytes through as they are.
        # wine-run first gets the prefix's server going, so that Wine's own
        # background programs do not hold on to this run's streams.
        prefix = os.environ["VORN_WINEPREFIX"]
        subprocess.run([os.environ["VORN_WINE_RUN"], prefix], check=True, stdin=subprocess.DEVNULL)
        env = {k: v for k, v in prepare(self.env).items() if k != "DISPLAY"}
        try:
            windows = subprocess.run(["wine", os.environ["BRIDGE_REPLAY"]], input=text, capture_output=True,
                                     env=dict(env, WINEPREFIX=prefix, WINEDEBUG="-all"), timeout=120)
        finally:
            finish()
        self.assertEqual(windows.returncode, 0, windows.stderr.decode(errors="replace"))
        self.assertNotIn(b"\r", windows.stdout)
        self.assertEqual(windows.stdout, linux.stdout)


if __name__ == "__main__":
    unittest.main()
