"""Printing through the real bridge-replay binary against a real CUPS scheduler.

Each test starts its own cupsd with its configuration, spool, state and socket
in a temporary folder, so neither the machine's own scheduler nor a parallel
test is touched. Its queues print through a small backend that copies each
job into the file its device URI names. Needs root: cupsd runs as root and a
backend only runs as root when no one else may read it.
"""
import os
import random
import shutil
import subprocess
import textwrap
import time
import unittest

from replay import ReplayCase, call

BACKEND = "vorntestfile"
NOT_FOUND = "Printer \"{}\" was not found. Check the name in Print setup, and that the printer is installed"


def tool(name):
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin")
    if not found:
        raise unittest.SkipTest(f"{name} is not installed")
    return found


class Scheduler:
    """A private cupsd: started by start(), gone after stop()."""

    def __init__(self, root, env):
        self.root = root
        self.socket = os.path.join(root, "cupsd.sock")
        self.env = dict(env, CUPS_SERVER=self.socket)
        self.proc = None
        etc, bin_dir = os.path.join(root, "etc"), os.path.join(root, "bin")
        for d in ("etc", "spool/tmp", "cache", "state", "log", "out", "bin/backend"):
            os.makedirs(os.path.join(root, d), mode=0o700, exist_ok=True)
        # The scheduler's own helpers come from the system; the backends are ours alone.
        for d in ("daemon", "filter", "notifier"):
            os.symlink(os.path.join("/usr/lib/cups", d), os.path.join(bin_dir, d))
        backend = os.path.join(bin_dir, "backend", BACKEND)
        with open(backend, "w") as f:
            f.write(textwrap.dedent(f"""\
                #!/bin/sh
                # Copies the job into the file named by the device URI, whole or not at all.
                if [ $# -eq 0 ]; then echo 'direct {BACKEND} "Unknown" "Test file output"'; exit 0; fi
                dest="${{DEVICE_URI#{BACKEND}:}}"
                if [ $# -ge 6 ]; then cat "$6" > "$dest.part" || exit 1; else cat > "$dest.part" || exit 1; fi
                mv "$dest.part" "$dest"
                """))
        os.chmod(backend, 0o700)
        with open(os.path.join(etc, "cupsd.conf"), "w") as f:
            f.write(textwrap.dedent(f"""\
                LogLevel warn
                Listen {self.socket}
                Browsing No
                WebInterface No
                <Location />
                  Order allow,deny
                  Allow all
                </Location>
                <Policy default>
                  <Limit All>
                    Order deny,allow
                  </Limit>
                </Policy>
                """))
        with open(os.path.join(etc, "cups-files.conf"), "w") as f:
            f.write(textwrap.dedent(f"""\
                ServerRoot {etc}
                ServerBin {bin_dir}
                RequestRoot {root}/spool
                TempDir {root}/spool/tmp
                CacheDir {root}/cache
                StateDir {root}/state
                AccessLog {root}/log/access_log
                ErrorLog {root}/log/error_log
                PageLog {root}/log/page_log
                """))

    def start(self):
        etc = os.path.join(self.root, "etc")
        self.log = open(os.path.join(self.root, "log", "cupsd.out"), "wb")
        self.proc = subprocess.Popen(
            [tool("cupsd"), "-f", "-c", os.path.join(etc, "cupsd.conf"), "-s", os.path.join(etc, "cups-files.conf")],
            stdout=self.log, stderr=subprocess.STDOUT, env=self.env)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("cupsd exited at start: " + self.logs())
            r = subprocess.run([tool("lpstat"), "-r"], capture_output=True, text=True, env=self.env)
            if "scheduler is running" in r.stdout:
                return
            time.sleep(0.1)
        raise AssertionError("cupsd did not become ready: " + self.logs())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if getattr(self, "log", None):
            self.log.close()
            self.log = None

    def logs(self):
        text = ""
        for name in ("cupsd.out", "error_log"):
            path = os.path.join(self.root, "log", name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f"\n== {name}\n" + f.read()[-4000:]
        return text

    def admin(self, *args):
        r = subprocess.run(list(args), capture_output=True, text=True, env=self.env)
        if r.returncode != 0:
            raise AssertionError(f"{args}: {r.stderr}{self.logs()}")

    def add_queue(self, name):
        """A queue whose jobs land in out/<name>.bin; returns that path."""
        out = os.path.join(self.root, "out", name + ".bin")
        self.admin(tool("lpadmin"), "-p", name, "-E", "-v", f"{BACKEND}:{out}")
        return out


def wait_for_file(path, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read()
        time.sleep(0.1)
    return None


class PrintingWithCups(ReplayCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("the private scheduler and its backend need root")
        super().setUp()
        self.cups = Scheduler(os.path.join(self.root, "cups"), self.env)
        self.cups.start()
        self.addCleanup(self.cups.stop)
        self.env = self.cups.env

    def reply(self, line):
        r = self.one(line)
        self.assertEqual(r["id"], line["id"], r)
        return r

    def test_lists_queues_sorted(self):
        self.assertEqual(self.reply(call(1, "print_list_printers"))["value"], [])
        for name in ("Zebra", "alpha", "Beta"):
            self.cups.add_queue(name)
        self.assertEqual(self.reply(call(2, "print_list_printers")),
                         {"id": 2, "ok": True, "value": ["alpha", "Beta", "Zebra"]})

    def test_four_mebibyte_job_arrives_byte_for_byte(self):
        out = self.cups.add_queue("Receipts")
        rng = random.Random(20)
        data = bytes(range(256)) + rng.randbytes(4194304 - 512) + bytes(range(255, -1, -1))
        self.assertEqual(len(data), 4194304)
        r = self.reply(call(1, "print_raw", args={"printer": " Receipts\t", "docName": "Receipt 000123",
                                                  "bytes": list(data)}))
        self.assertEqual(r, {"id": 1, "ok": True, "value": None}, self.cups.logs())
        got = wait_for_file(out)
        self.assertIsNotNone(got, "the job never reached the backend" + self.cups.logs())
        self.assertEqual(len(got), len(data))
        self.assertTrue(got == data, "the printed bytes differ from the job's")

    def test_spooler_refusals_give_their_texts(self):
        self.cups.add_queue("Labels")
        self.cups.admin(tool("cupsreject"), "Labels")
        lines = [
            call(1, "print_raw", args={"printer": "Missing", "docName": "x", "bytes": [1]}),
            # CUPS would read this as an instance of Labels.
            call(2, "print_raw", args={"printer": "Labels/sub", "docName": "x", "bytes": [1]}),
            call(3, "print_raw", args={"printer": "Labels", "docName": "x", "bytes": [1]}),
        ]
        replies, _ = self.replay(lines)
        self.assertEqual(replies["1"], [{"id": 1, "ok": False, "error": NOT_FOUND.format("Missing")}])
        self.assertEqual(replies["2"], [{"id": 2, "ok": False, "error": NOT_FOUND.format("Labels/sub")}])
        self.assertEqual(replies["3"], [{"id": 3, "ok": False, "error":
                                         "Printing to \"Labels\" failed at starting the document (Windows error 31)"}])

    def test_stopped_scheduler(self):
        self.cups.add_queue("Receipts")
        self.cups.stop()
        replies, _ = self.replay([
            call(1, "print_list_printers"),
            call(2, "print_raw", args={"printer": "Receipts", "docName": "x", "bytes": [1]}),
        ])
        self.assertEqual(replies["1"], [{"id": 1, "ok": False,
                                         "error": "Could not list the printers (Windows error 1722)"}])
        self.assertEqual(replies["2"], [{"id": 2, "ok": False, "error":
                                         "Printing to \"Receipts\" failed at opening the printer (Windows error 1722)"}])


if __name__ == "__main__":
    unittest.main()
