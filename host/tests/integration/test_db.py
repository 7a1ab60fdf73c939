"""The database service end to end through bridge-replay, on real files in
an isolated application-data folder."""
import os
import sqlite3
import time
import unittest

from replay import WINDOWS, ReplayCase, Session, call, file_size_limit

LEDGER = "vorn-ledger.sqlite3"
EMPTY = {"rows": [], "numAffectedRows": 0, "insertId": None}


class Database(ReplayCase):
    def app_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "ug.vorn.pharmacy.pos")

    def session(self, **kw):
        s = Session(self.env, **kw)
        self.addCleanup(s.close)
        return s

    def execute(self, s, sql, params=()):
        return s.call("db_execute", {"sql": sql, "params": list(params)})

    def count(self, s):
        ok, value = self.execute(s, "SELECT count(*) AS n FROM t")
        self.assertTrue(ok, value)
        return value["rows"][0]["n"]

    def test_open_creates_the_file_and_reports_the_settings(self):
        s = self.session()
        self.assertEqual(s.call("db_pragma_status"), (False, "database not open"))
        ok, status = s.call("db_open", {"dbName": LEDGER})
        self.assertTrue(ok, status)
        self.assertEqual(list(status), ["vfs", "journalMode", "synchronous", "foreignKeys"])
        self.assertEqual((status["journalMode"], status["synchronous"], status["foreignKeys"]), ("wal", 2, 1))
        self.assertTrue(os.path.isfile(os.path.join(self.app_dir(), LEDGER)))
        self.assertEqual(s.call("db_pragma_status"), (True, status))
        for name, text in [
            ("../x", "invalid db_name (must be a plain filename): ../x"),
            ("C:", "invalid db_name (must be a single normal path component): C:"),
        ]:
            self.assertEqual(s.call("db_open", {"dbName": name}), (False, text))

    def test_a_session_of_the_page(self):
        s = self.session()
        self.assertTrue(s.call("db_open", {"dbName": LEDGER})[0])
        self.assertEqual(self.execute(s, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, data BLOB)"),
                         (True, EMPTY))
        self.assertEqual(s.call("db_begin"), (True, None))
        self.assertEqual(self.execute(s, "INSERT INTO t(name, qty, price) VALUES (?, ?, ?)", ["Amoxil 500", 3, 1.25]),
                         (True, {"rows": [], "numAffectedRows": 1, "insertId": 1}))
        self.assertEqual(s.call("db_rollback"), (True, None))
        self.assertEqual(self.count(s), 0)
        self.assertEqual(s.call("db_begin"), (True, None))
        self.assertEqual(s.call("db_begin"), (False, "cannot start a transaction within a transaction"))
        self.execute(s, "INSERT INTO t(name, qty, price, data) VALUES (?, ?, ?, X'00ff')", ["Paracétamol \"forte\"", 9007199254740993, 2.5])
        self.assertEqual(s.call("db_commit"), (True, None))
        self.assertEqual(self.execute(s, "SELECT * FROM t"),
                         (True, {"rows": [{"data": [0, 255], "id": 1, "name": "Paracétamol \"forte\"", "price": 2.5,
                                           "qty": 9007199254740993}], "numAffectedRows": 0, "insertId": None}))
        self.assertEqual(s.call("db_close"), (True, None))
        self.assertEqual(s.call("db_close"), (True, None))
        self.assertEqual(self.execute(s, "SELECT 1"), (False, "database not open"))
        s.close()
        # The committed row is in the file for the next process.
        s2 = self.session()
        self.assertTrue(s2.call("db_open", {"dbName": LEDGER})[0])
        self.assertEqual(self.count(s2), 1)

    def test_wrongly_typed_arguments_are_refused_and_the_program_goes_on(self):
        s = self.session()
        ok, _ = s.call("db_open", {"dbName": LEDGER})
        self.assertTrue(ok)
        prefix = "invalid args `params` for command `db_execute`: invalid type: "
        for args, text in [
            ({"sql": "SELECT 1", "params": None}, prefix + "unit value, expected a sequence"),
            ({"sql": "SELECT 1", "params": {}}, prefix + "map, expected a sequence"),
            ({"sql": "SELECT 1", "params": 5}, prefix + "integer `5`, expected a sequence"),
            ({"sql": "SELECT 1", "params": "[]"}, prefix + 'string "[]", expected a sequence'),
            ({"sql": "SELECT 1", "params": True}, prefix + "boolean `true`, expected a sequence"),
            ({"sql": 5, "params": 5},
             "invalid args `sql` for command `db_execute`: invalid type: integer `5`, expected a string"),
        ]:
            self.assertEqual(s.call("db_execute", args), (False, text), args)
        self.assertEqual(self.execute(s, "SELECT 1 AS one"), (True, {"rows": [{"one": 1}], "numAffectedRows": 0, "insertId": None}))

    def test_reopening_rolls_back_the_old_connections_transaction(self):
        s = self.session()
        self.assertTrue(s.call("db_open", {"dbName": LEDGER})[0])
        self.execute(s, "CREATE TABLE t(v)")
        self.assertEqual(s.call("db_begin"), (True, None))
        self.execute(s, "INSERT INTO t(v) VALUES (1)")
        ok, status = s.call("db_open", {"dbName": LEDGER})
        self.assertTrue(ok, status)
        self.assertEqual(self.count(s), 0)
        self.assertEqual(s.call("db_commit"), (False, "cannot commit - no transaction is active"))

    def test_a_file_where_the_folder_should_be_is_reported_with_the_systems_number(self):
        os.makedirs(os.path.dirname(self.app_dir()), exist_ok=True)
        with open(self.app_dir(), "wb") as f:
            f.write(b"x")
        s = self.session()
        ok, text = s.call("db_open", {"dbName": LEDGER})
        self.assertFalse(ok)
        if WINDOWS:
            # ERROR_ALREADY_EXISTS, with the system's own description of it.
            self.assertRegex(text, r"^failed to create db dir: [^()]+ \(os error 183\)$")
        else:
            # What mkdir answers for a file standing at the folder's name.
            self.assertEqual(text, "failed to create db dir: File exists (os error 17)")

    @unittest.skipIf(WINDOWS, "a limit on file size, and its signal, are the POSIX system's")
    def test_a_file_size_limit_fails_the_statement_and_the_program_goes_on(self):
        # A limit of 1 MiB (`ulimit -f 1024`): the write-ahead log reaches it
        # after a few rows of 200,000 bytes. The default action of the signal
        # that such a write raises would end the program with every call in
        # flight.
        s = self.session(preexec_fn=file_size_limit(1 << 20))
        self.assertTrue(s.call("db_open", {"dbName": LEDGER})[0])
        self.assertEqual(self.execute(s, "CREATE TABLE b(v)"), (True, EMPTY))
        inserted, failure = 0, None
        for _ in range(20):
            ok, value = self.execute(s, "INSERT INTO b VALUES(randomblob(200000))")
            if not ok:
                failure = value
                break
            inserted += 1
        self.assertEqual(failure, "disk I/O error")
        self.assertGreater(inserted, 0)
        # The program answers the calls that follow; the rows written before
        # are there.
        ok, value = self.execute(s, "SELECT count(*) AS n FROM b")
        self.assertEqual((ok, value["rows"] if ok else value), (True, [{"n": inserted}]))
        self.assertEqual(s.call("db_pragma_status")[0], True)
        s.close()
        self.assertEqual(s.proc.returncode, 0)

    def test_a_file_that_is_no_database_is_left_alone(self):
        os.makedirs(self.app_dir())
        junk = os.path.join(self.app_dir(), "junk.db")
        content = b"not a database " * 400
        with open(junk, "wb") as f:
            f.write(content)
        s = self.session()
        self.assertTrue(s.call("db_open", {"dbName": LEDGER})[0])
        self.execute(s, "CREATE TABLE t(v)")
        self.assertEqual(s.call("db_open", {"dbName": "junk.db"}), (False, "failed to apply pragmas: file is not a database"))
        with open(junk, "rb") as f:
            self.assertEqual(f.read(), content)
        # The ledger stayed current.
        self.assertEqual(self.count(s), 0)

    def test_a_database_locked_by_another_process_waits_for_the_busy_timeout(self):
        os.makedirs(self.app_dir())
        path = os.path.join(self.app_dir(), LEDGER)
        other = sqlite3.connect(path, isolation_level=None)
        self.addCleanup(other.close)
        other.execute("CREATE TABLE t(v)")
        other.execute("BEGIN EXCLUSIVE")
        s = self.session()
        start = time.monotonic()
        self.assertEqual(s.call("db_open", {"dbName": LEDGER}), (False, "failed to apply pragmas: database is locked"))
        self.assertGreaterEqual(time.monotonic() - start, 4.5)
        other.execute("ROLLBACK")
        ok, status = s.call("db_open", {"dbName": LEDGER})
        self.assertTrue(ok, status)
        self.assertEqual(status["journalMode"], "wal")

    def test_failure_texts_arrive_as_valid_utf8(self):
        s = self.session()
        self.assertTrue(s.call("db_open", {"dbName": LEDGER})[0])
        # The attached name is "/no/" and the byte 0xFF; the reply line must
        # read as UTF-8 (Session decodes it strictly).
        self.assertEqual(self.execute(s, "ATTACH CAST(x'2f6e6f2fff' AS TEXT) AS x"),
                         (False, "unable to open database: /no/\ufffd"))

    def test_pragmas_that_move_sqlite_files_are_refused(self):
        s = self.session()
        self.assertTrue(s.call("db_open", {"dbName": LEDGER})[0])
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(elsewhere)
        for sql in ["PRAGMA temp_store_directory = '%s'" % elsewhere, "PRAGMA main.TEMP_STORE_DIRECTORY",
                    "PRAGMA data_store_directory = '%s'" % elsewhere]:
            self.assertEqual(self.execute(s, sql), (False, "not authorized"), sql)
        self.assertEqual(self.execute(s, "PRAGMA user_version = 3"), (True, EMPTY))
        self.assertEqual(self.execute(s, "PRAGMA user_version"),
                         (True, dict(EMPTY, rows=[{"user_version": 3}])))

    def test_calls_in_flight_together_are_each_answered_once(self):
        s = self.session()
        self.assertTrue(s.call("db_open", {"dbName": LEDGER})[0])
        self.execute(s, "CREATE TABLE t(v)")
        s.close()
        lines = [call(0, "db_open", {"dbName": LEDGER})]
        lines += [call(i, "db_execute", {"sql": "INSERT INTO t(v) VALUES (?)", "params": [i]}) for i in range(1, 300)]
        replies, out = self.replay(lines)
        self.assertEqual(len(out), 300)
        self.assertTrue(all(len(v) == 1 for v in replies.values()))
        inserted = sum(1 for v in replies.values() if v[0]["ok"] and v[0]["value"].get("numAffectedRows") == 1)
        failures = {v[0]["error"] for v in replies.values() if not v[0]["ok"]}
        self.assertLessEqual(failures, {"database not open"})
        s2 = self.session()
        self.assertTrue(s2.call("db_open", {"dbName": LEDGER})[0])
        self.assertEqual(self.count(s2), inserted)


if __name__ == "__main__":
    unittest.main()
