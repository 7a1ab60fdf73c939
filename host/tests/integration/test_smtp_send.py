"""smtp_send through the real bridge-replay binary, against a real SMTP server."""
import json
import os
import socket
import subprocess
import unittest

from replay import ReplayCase, call

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, which has aiosmtpd
NOT_SET_UP = "SMTP is not set up yet. Enter your mail server details first."
NO_PASSWORD = "No SMTP password is saved. Enter it in Alert settings."
MESSAGE = {"to": "owner@example.org", "subject": "Test", "text": "If you can read this, it works.", "html": None}


class SmtpSend(ReplayCase):
    def settings_path(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "ug.vorn.pharmacy.pos", "smtp-config.json")

    def write_settings(self, text):
        os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
        with open(self.settings_path(), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())

    def settings(self, port=2525, security="starttls", username="", host="127.0.0.1"):
        return json.dumps({"host": host, "port": port, "security": security, "username": username,
                           "fromAddress": "alerts@example.com", "fromName": "Kestrune"})

    def send(self, message=MESSAGE):
        return self.one(call(1, "smtp_send", args={"message": message}))

    def test_argument_failures(self):
        prefix = "invalid args `message` for command `smtp_send`: "
        cases = [
            ({}, "command smtp_send missing required key message"),
            ({"message": 7}, "invalid type: integer `7`, expected struct EmailMessage"),
            ({"message": {"subject": "s"}}, "missing field `to`"),
            ({"message": {"to": "a@b.c", "text": "t"}}, "missing field `subject`"),
            ({"message": ["a@b.c", "s", "t"]}, "invalid length 3, expected struct EmailMessage with 4 elements"),
        ]
        replies, _ = self.replay([call(i, "smtp_send", args=a) for i, (a, _) in enumerate(cases)])
        for i, (_, reason) in enumerate(cases):
            self.assertEqual(replies[str(i)], [{"id": i, "ok": False, "error": prefix + reason}])
        self.assertFalse(os.path.exists(os.path.dirname(self.settings_path())))

    def test_settings_and_checks_before_the_network(self):
        self.assertEqual(self.send()["error"], NOT_SET_UP)
        # The folder is created on the way.
        self.assertTrue(os.path.isdir(os.path.dirname(self.settings_path())))
        cases = [
            ("{", "SMTP settings file is damaged: "),
            (b"\xff\xfe", "could not read SMTP settings: "),
            (self.settings(port=0), "Enter the mail server port, e.g. 587 or 465"),
            (self.settings(username="user"), NO_PASSWORD),  # no keyring here: no password
        ]
        for text, want in cases:
            self.write_settings(text)
            self.assertTrue(self.send()["error"].startswith(want), text)
        self.write_settings(self.settings())
        for to in ("Owner <owner@example.org>", "a@example.org, b@example.org"):
            reply = self.send(dict(MESSAGE, to="  " + to + " "))
            self.assertEqual(reply["error"], "'%s' is not a valid e-mail address" % to)

    def test_untrusted_server_is_refused(self):
        ca = os.path.join(self.root, "ca")
        subprocess.run(["sh", os.path.join(HERE, "make_test_ca.sh"), ca], check=True)
        for mode in ("tls", "starttls"):
            out = os.path.join(self.root, "out-" + mode)
            server = subprocess.Popen(
                [PYTHON, os.path.join(HERE, "smtp_server.py"), "--mode", mode, "--cert",
                 os.path.join(ca, "selfsigned.pem"), "--key", os.path.join(ca, "selfsigned.key"), "--out", out],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            try:
                os.makedirs(out, exist_ok=True)
                port = int(server.stdout.readline())
                self.write_settings(self.settings(port=port, security=mode, host="localhost"))
                reply = self.send(dict(MESSAGE, html="<p>x</p>"))
                self.assertFalse(reply["ok"])
                self.assertTrue(reply["error"].startswith(
                    "The mail server did not accept the message: network error: "), reply)
                self.assertEqual(os.listdir(out), [])
            finally:
                server.stdin.close()
                server.wait(timeout=30)
                server.stdout.close()

    def test_connection_refused(self):
        import socket
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        self.write_settings(self.settings(port=port))
        self.assertEqual(self.send()["error"],
                         "The mail server did not accept the message: Connection error: Connection refused (os error 111)")

    def test_host_holding_nul_is_a_name_that_does_not_resolve(self):
        # The system's resolver reads a host name up to its first NUL: the
        # server that the first part names must get no connection.
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen()
        server.setblocking(False)
        try:
            port = server.getsockname()[1]
            prefix = "The mail server did not accept the message: Connection error: could not resolve '"
            # An empty label: the resolver refuses it without asking the network.
            self.write_settings(self.settings(port=port, host="no..such.host"))
            reference = self.send()["error"]
            self.assertTrue(reference.startswith(prefix + "no..such.host': "), reference)
            cause = reference[len(prefix + "no..such.host': "):]
            host = "127.0.0.1\u0000evil.example"
            self.write_settings(self.settings(port=port, host=host))
            self.assertEqual(self.send()["error"], prefix + host + "': " + cause)
            with self.assertRaises(BlockingIOError):
                server.accept()
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
