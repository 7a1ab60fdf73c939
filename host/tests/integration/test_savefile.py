"""save_download end to end through the replay tool, on real folders."""
import base64
import os
import signal
import subprocess
import tempfile
import time
import unittest

from replay import BINARY, ReplayCase, Session, call, file_size_limit, isolated_env


def save(id, body, name=None):
    return call(id, "save_download", raw=body, headers=None if name is None else {"x-file-name": name})


class SaveDownload(ReplayCase):
    def downloads(self):
        return os.path.join(self.env["HOME"], "Downloads", "Kestrune")

    def test_default_folder_and_user_dirs(self):
        body = bytes(range(256)) * 3
        r = self.one(save(1, body, "Sales%20report%3A%20May.xlsx"))
        path = os.path.join(self.downloads(), "Sales report_ May.xlsx")
        self.assertEqual(r, {"id": 1, "ok": True, "value": path})
        with open(path, "rb") as f:
            self.assertEqual(f.read(), body)

        # The XDG user directory, when the user set one, is the Downloads folder.
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        r = self.one(save(2, b"x"))
        self.assertEqual(r["value"], os.path.join(self.env["HOME"], "Fetched", "Kestrune", "download"))

    def test_override_folder(self):
        exports = os.path.join(self.root, "deep", "Exports")
        cases = [
            ("  " + exports + "\t", os.path.join(exports, "a.txt")),
            ("Exports", os.path.join(self.downloads(), "a.txt")),
            ("   ", os.path.join(self.downloads(), "a (2).txt")),
        ]
        for value, want in cases:
            env = dict(self.env, VORN_DOWNLOAD_DIR=value)
            self.assertEqual(self.one(save(1, b"data", "a.txt"), env=env)["value"], want, value)
            self.assertTrue(os.path.isfile(want))

        plain = os.path.join(self.root, "plain")
        open(plain, "w").close()
        r = self.one(save(1, b"data", "a.txt"), env=dict(self.env, VORN_DOWNLOAD_DIR=plain))
        self.assertEqual(r["error"], "Could not create the folder " + plain + ": File exists (os error 17)")

    def test_failures_before_any_file(self):
        no_downloads = dict(self.env, HOME="relative")
        lines = [save(1, b""), call(2, "save_download", args={}), save(3, b"x", "a.txt")]
        replies, _ = self.replay(lines, env=no_downloads)
        self.assertEqual(replies["1"][0]["error"], "This computer has no Downloads folder")
        self.assertEqual(replies["2"][0]["error"], "The file was not sent as bytes")
        self.assertEqual(replies["3"][0]["error"], "This computer has no Downloads folder")
        r = self.one(save(4, b"", "a.txt"))
        self.assertEqual(r["error"], "The file is empty, so nothing was saved")
        self.assertFalse(os.path.exists(self.downloads()))

    def test_a_file_size_limit_fails_the_save_and_leaves_nothing(self):
        # `ulimit -f 1024`: a file may grow to 1 MiB. A write past it fails
        # the save; the signal it raises must not end the program.
        s = Session(self.env, preexec_fn=file_size_limit(1 << 20))
        self.addCleanup(s.close)
        big = os.path.join(self.downloads(), "big.bin")
        self.assertEqual(s.call("save_download", raw=b"\x01" * (3 << 20), headers={"x-file-name": "big.bin"}),
                         (False, "Could not save " + big + ": File too large (os error 27)"))
        self.assertEqual(os.listdir(self.downloads()), [])
        # The same program goes on saving files that fit.
        self.assertEqual(s.call("save_download", raw=b"small", headers={"x-file-name": "big.bin"}), (True, big))
        self.assertEqual(os.listdir(self.downloads()), ["big.bin"])
        s.close()
        self.assertEqual(s.proc.returncode, 0)

    def test_concurrent_saves_of_one_name(self):
        bodies = [("body %d" % i).encode() * 1000 for i in range(16)]
        replies, _ = self.replay([save(i, b, "same.txt") for i, b in enumerate(bodies)])
        paths = [replies[str(i)][0]["value"] for i in range(16)]
        self.assertEqual(len(set(paths)), 16)
        for path, body in zip(paths, bodies):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), body)
        self.assertEqual(sorted(os.listdir(self.downloads())), sorted(os.path.basename(p) for p in paths))


class CrashWhileWriting(unittest.TestCase):
    SIZE = 256 * 1024 * 1024

    def test_killed_mid_write_leaves_no_final_name(self):
        with tempfile.TemporaryDirectory() as root:
            env = isolated_env(root)
            folder = os.path.join(env["HOME"], "Downloads", "Kestrune")
            # The input line goes to a file first, so that neither this script
            # nor the pipe holds it in memory.
            line_path = os.path.join(root, "line.json")
            chunk = bytes(range(256)) * (3 * 4096)  # a multiple of 3: chunks encode independently
            with open(line_path, "wb") as f:
                f.write(b'{"id":1,"cmd":"save_download","headers":{"x-file-name":"big.bin"},"raw":"')
                for _ in range(self.SIZE // len(chunk)):
                    f.write(base64.b64encode(chunk))
                f.write(b'"}\n')
            partial = os.path.join(folder, "big.bin.part")
            final = os.path.join(folder, "big.bin")
            with open(line_path, "rb") as stdin:
                proc = subprocess.Popen([BINARY], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            try:
                deadline = time.monotonic() + 300
                seen = 0
                while time.monotonic() < deadline and proc.poll() is None and not os.path.exists(final):
                    try:
                        seen = os.stat(partial).st_size
                    except FileNotFoundError:
                        seen = 0
                    if seen > 0:
                        break
                    time.sleep(0.0005)
            finally:
                proc.send_signal(signal.SIGKILL)
                proc.communicate()
            self.assertGreater(seen, 0, "the save finished or never started before the kill")
            self.assertFalse(os.path.exists(final))
            self.assertEqual(os.listdir(folder), ["big.bin.part"])


if __name__ == "__main__":
    unittest.main()
