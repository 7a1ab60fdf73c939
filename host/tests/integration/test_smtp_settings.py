"""Mail settings through the real bridge: the settings file on disk and the
password in a real Secret Service (a private keyring session)."""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
if not os.environ.get("VORN_KEYRING_SESSION"):
    wrapper = os.path.join(HERE, "..", "keyring", "with-keyring")
    os.execv(wrapper, [wrapper, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

from replay import ReplayCase, Session, call, file_size_limit  # noqa: E402

CONFIG = {
    "host": " smtp.example.com ",
    "port": 587,
    "security": "starttls",
    "username": "shop@example.com",
    "fromAddress": "alerts@example.com",
    "fromName": None,
}
NOT_CONFIGURED = (
    '{"configured":false,"host":null,"port":null,"security":null,"username":null,'
    '"fromAddress":null,"fromName":null,"hasPassword":false}'
)


def keyring_items():
    """The items of the host's password entry, as another client sees them."""
    out = subprocess.run(
        ["secret-tool", "search", "--all", "service", "ug.vorn.pharmacy.pos", "account", "smtp-password"],
        capture_output=True,
    ).stdout.decode(errors="replace")
    return out.count("label = smtp-password.ug.vorn.pharmacy.pos")


class SmtpSettings(ReplayCase):
    def setUp(self):
        super().setUp()
        self.settings = os.path.join(self.env["XDG_DATA_HOME"], "ug.vorn.pharmacy.pos", "smtp-config.json")
        # The keyring is shared by the tests of this run; start without a password.
        self.assertEqual(self.one(call(0, "smtp_clear_config"))["ok"], True)

    def value_line(self, line):
        """Runs one call and returns the raw reply line."""
        replies, out = self.replay([line])
        self.assertEqual(len(out), 1, out)
        return out[0]

    def test_save_status_clear_round_trip(self):
        self.assertEqual(self.value_line(call(1, "smtp_status")), '{"id":1,"ok":true,"value":' + NOT_CONFIGURED + "}")
        reply = self.one(call(2, "smtp_save_config", args={"config": CONFIG, "password": " s3cret \u00e9 "}))
        self.assertEqual(reply, {"id": 2, "ok": True, "value": None})
        with open(self.settings, "rb") as f:
            self.assertEqual(
                f.read(),
                b'{\n  "host": " smtp.example.com ",\n  "port": 587,\n  "security": "starttls",\n'
                b'  "username": "shop@example.com",\n  "fromAddress": "alerts@example.com",\n  "fromName": null\n}',
            )
        self.assertEqual(keyring_items(), 1)
        # A later process (a restart) still finds both.
        self.assertEqual(
            self.value_line(call(3, "smtp_status")),
            '{"id":3,"ok":true,"value":{"configured":true,"host":" smtp.example.com ","port":587,"security":"starttls",'
            '"username":"shop@example.com","fromAddress":"alerts@example.com","fromName":null,"hasPassword":true}}',
        )
        # Saving without a password keeps the stored one, in each form.
        other = dict(CONFIG, security="tls", port=465, fromName="Front desk")
        replies, _ = self.replay(
            [
                call(4, "smtp_save_config", args={"config": other}),
                call(5, "smtp_save_config", args={"config": other, "password": None}),
                call(6, "smtp_save_config", args={"config": other, "password": ""}),
            ]
        )
        self.assertTrue(all(replies[str(i)][0]["ok"] for i in (4, 5, 6)), replies)
        status = self.one(call(7, "smtp_status"))["value"]
        self.assertEqual((status["security"], status["port"], status["fromName"], status["hasPassword"]), ("tls", 465, "Front desk", True))
        self.assertEqual(keyring_items(), 1)

        self.assertEqual(self.one(call(8, "smtp_clear_config")), {"id": 8, "ok": True, "value": None})
        self.assertFalse(os.path.exists(self.settings))
        self.assertEqual(keyring_items(), 0)
        self.assertEqual(self.value_line(call(9, "smtp_status")), '{"id":9,"ok":true,"value":' + NOT_CONFIGURED + "}")

    def test_refused_saves_store_nothing(self):
        cases = [
            (dict(CONFIG, host="smtp example.com"), "Enter the mail server host name, e.g. smtp.gmail.com"),
            (dict(CONFIG, port=0), "Enter the mail server port, e.g. 587 or 465"),
            (dict(CONFIG, fromAddress=" Alerts <alerts@example.com> "), "'Alerts <alerts@example.com>' is not a valid e-mail address"),
            (dict(CONFIG, port=65536),
             "invalid args `config` for command `smtp_save_config`: invalid value: integer `65536`, expected u16"),
        ]
        for config, text in cases:
            reply = self.one(call(1, "smtp_save_config", args={"config": config, "password": "pw"}))
            self.assertEqual(reply, {"id": 1, "ok": False, "error": text})
            self.assertFalse(os.path.exists(self.settings))
            self.assertEqual(keyring_items(), 0)

    def test_overlong_password_leaves_file_and_keyring_untouched(self):
        self.assertTrue(self.one(call(1, "smtp_save_config", args={"config": CONFIG, "password": "a" * 1280}))["ok"])
        with open(self.settings, "rb") as f:
            before = f.read()
        reply = self.one(call(2, "smtp_save_config", args={"config": dict(CONFIG, port=25), "password": "\U0001F511" * 641}))
        self.assertEqual(
            reply["error"],
            "could not save the password securely: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars",
        )
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertTrue(self.one(call(3, "smtp_status"))["value"]["hasPassword"])

    def test_damaged_file_fails_status_and_clear_removes_it(self):
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        for content, start in [(b"", "SMTP settings file is damaged: "), (b"\xef\xbb\xbf{}", "SMTP settings file is damaged: "),
                               (b'{"host": "\xff"}', "could not read SMTP settings: ")]:
            with open(self.settings, "wb") as f:
                f.write(content)
            reply = self.one(call(1, "smtp_status"))
            self.assertFalse(reply["ok"])
            self.assertTrue(reply["error"].startswith(start), reply["error"])
            self.assertRegex(reply["error"], r"at line \d+ column \d+$" if "damaged" in start else r"UTF-8$")
            self.assertEqual(self.one(call(2, "smtp_clear_config"))["ok"], True)
            self.assertFalse(os.path.exists(self.settings))
            self.assertEqual(json.loads(self.value_line(call(3, "smtp_status")))["value"]["configured"], False)

    def test_a_file_size_limit_fails_the_save_and_keeps_the_settings_saved_before(self):
        # `ulimit -f 1024`: a file may grow to 1 MiB, and these settings take
        # 2 MiB. The write fails; the signal it raises must not end the
        # program.
        s = Session(self.env, preexec_fn=file_size_limit(1 << 20))
        self.addCleanup(s.close)
        self.assertEqual(s.call("smtp_save_config", {"config": CONFIG}), (True, None))
        with open(self.settings, "rb") as f:
            before = f.read()
        self.assertEqual(s.call("smtp_save_config", {"config": dict(CONFIG, username="u" * (2 << 20))}),
                         (False, "could not save settings: File too large (os error 27)"))
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(os.listdir(os.path.dirname(self.settings)), ["smtp-config.json"])
        ok, status = s.call("smtp_status")
        self.assertEqual((ok, status["configured"], status["username"]), (True, True, CONFIG["username"]))
        s.close()
        self.assertEqual(s.proc.returncode, 0)

    def test_a_folder_at_the_settings_name_is_not_removed(self):
        os.makedirs(self.settings)
        reply = self.one(call(1, "smtp_clear_config"))
        self.assertEqual(reply, {"id": 1, "ok": False, "error": "could not remove settings: Is a directory (os error 21)"})
        self.assertTrue(os.path.isdir(self.settings))
        # Still something at the settings' name: not "not configured".
        self.assertEqual(self.one(call(2, "smtp_status"))["error"], "could not read SMTP settings: Is a directory (os error 21)")

    def test_a_file_in_the_way_of_the_folder_is_the_systems_answer(self):
        # mkdir's own answers: a file at the folder's name exists; a file at a
        # parent's name is no directory.
        data = self.env["XDG_DATA_HOME"]
        app = os.path.dirname(self.settings)
        os.rmdir(app)
        for blocker, cause in [(app, "File exists (os error 17)"), (data, "Not a directory (os error 20)")]:
            if os.path.isdir(blocker):
                os.rmdir(blocker)
            with open(blocker, "wb") as f:
                f.write(b"x")
            replies, _ = self.replay([call(1, "smtp_status"), call(2, "smtp_save_config", args={"config": CONFIG}),
                                      call(3, "smtp_clear_config")])
            for i in ("1", "2", "3"):
                self.assertEqual(replies[i][0]["error"], "failed to create app data dir: " + cause, blocker)
            os.remove(blocker)


if __name__ == "__main__":
    unittest.main()
