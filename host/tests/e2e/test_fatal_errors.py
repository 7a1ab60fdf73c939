"""A failure inside the running loop ends the process with exit code 101 and
the failure's text on standard error, never with an abort.

The test build vorn-desktop-faults ($VORN_DESKTOP_FAULTS) is the real program
whose window events throw where its argument says: inside WebKit's scheme
handlers, a GTK signal handler, a job queued on the main thread, or a thread
of the program's own (where only the terminate handler can catch it).
"""
import os
import subprocess
import unittest

from desktop import DesktopCase

FAULTS = os.environ.get("VORN_DESKTOP_FAULTS", "vorn-desktop-faults")


class FatalErrors(DesktopCase):
    def test_a_throwing_callback_ends_with_101_and_its_text(self):
        cases = [
            ("page", "the page request for vorn://localhost/index.html failed"),
            ("bridge", "unknown error"),
            ("elsewhere", "no way to open mailto:someone@example.com"),
            ("job", "a queued job failed"),
            ("thread", "a worker of the program failed"),
        ]
        for fault, text in cases:
            with self.subTest(fault=fault):
                proc = self.start_faulty(fault)
                code, err = self.finish(proc, timeout=60)
                self.assertEqual(code, 101, err)
                lines = err.splitlines()
                # The text is the last thing written; GTK or WebKit may have
                # written warnings of their own before it.
                self.assertEqual(lines[-1:], [text], err)
                self.assertNotIn("terminate called", err)

    def start_faulty(self, fault):
        p = subprocess.Popen([FAULTS, fault], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p


if __name__ == "__main__":
    unittest.main()
