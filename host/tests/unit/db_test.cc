// The database service against real SQLite files in temporary folders.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <sqlite3.h>

#include "db/execute_sql.h"
#include "db/open_database.h"
#include "db/transactions.h"
#include "platform/os.h"
#include "platform/os_error.h"
#include "support/fake_ports.h"
#include "support/files.h"
#include "support/utf8_path.h"

namespace vorn::db {
namespace {

namespace fs = std::filesystem;

constexpr char kLedger[] = "vorn-ledger.sqlite3";

using testing::TempDir;

// Application data in a folder of the test's choosing, or no folder at all.
class DirFolders final : public platform::KnownFolders {
 public:
  explicit DirFolders(std::expected<fs::path, std::string> base) : base_(std::move(base)) {}
  std::expected<fs::path, std::string> app_data() const override { return base_; }
  std::expected<fs::path, std::string> downloads() const override { return std::unexpected("unknown path"); }
  std::optional<std::string> download_override() const override { return std::nullopt; }

 private:
  std::expected<fs::path, std::string> base_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<SqlValue> params_of(std::string text) {
  simdjson::ondemand::parser parser;
  simdjson::padded_string padded(text);
  simdjson::ondemand::document doc = parser.iterate(padded);
  json::value v = doc.get_value();
  auto r = read_params(v);
  if (!r) throw std::runtime_error("bad params in test: " + r.error());
  return std::move(*r);
}

// The reply text on success, the failure text otherwise.
template <class T, class F>
std::string text_of(const std::expected<T, std::string>& r, F&& write) {
  if (!r) return r.error();
  std::string out;
  write(*r, out);
  return out;
}

std::string text_of(const std::expected<void, std::string>& r) { return r ? "null" : r.error(); }

class Db : public ::testing::Test {
 protected:
  fs::path data_dir() const { return tmp_.path() / "data" / "roaming"; }
  fs::path app_dir() const { return data_dir() / "ug.vorn.pharmacy.pos"; }
  fs::path ledger() const { return app_dir() / kLedger; }

  std::string open(std::string_view name = kLedger) {
    return text_of(open_database(testing::disk_app_data(folders_), state_, name), write_pragma_status);
  }
  std::string status() { return text_of(pragma_status(state_), write_pragma_status); }
  std::string exec(const std::string& sql, std::string params = "[]") {
    return text_of(execute_sql(state_, sql, params_of(std::move(params))), write_execute_result);
  }
  // One value read by a connection of its own, as another program would.
  std::string outside(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(text::path_utf8(ledger()).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    Connection conn(db);
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    Statement stmt(raw);
    // Appended, not added: GCC 12 at -O3 reports a false overlap
    // (-Wrestrict) for a string literal added to a temporary string.
    if (!stmt || sqlite3_step(raw) != SQLITE_ROW) return std::string("<").append(last_message(db)).append(">");
    auto p = sqlite3_column_text(raw, 0);
    return p ? reinterpret_cast<const char*>(p) : "NULL";
  }

  std::string expected_status() const {
    return R"({"vfs":")" + vfs_tag() + R"(","journalMode":"wal","synchronous":2,"foreignKeys":1})";
  }

  TempDir tmp_;
  DirFolders folders_{data_dir()};
  DbState state_;
};

TEST(DbName, PlainFileNameRules) {
  const std::string plain = "invalid db_name (must be a plain filename): ";
  const std::string single = "invalid db_name (must be a single normal path component): ";
  const std::pair<std::string, std::string> cases[] = {
      {"", plain},
      {"a/b.db", plain + "a/b.db"},
      {"a\\b.db", plain + "a\\b.db"},
      {"..", plain + ".."},
      {"ledger..sqlite3", plain + "ledger..sqlite3"},
      {"/", plain + "/"},
      {".", single + "."},
      {"C:", single + "C:"},
      {"c:ledger.db", single + "c:ledger.db"},
      {"z:", single + "z:"},
      {"vorn-ledger.sqlite3", ""},
      {" padded.db ", ""},
      {"1:x.db", ""},
      {"ab:c.db", ""},
      {".hidden", ""},
      {"\xC3\xA9t\xC3\xA9.db", ""},
  };
  for (const auto& [name, want] : cases) {
    auto r = check_db_name(name);
    EXPECT_EQ(r ? "" : r.error(), want) << name;
  }
}

TEST(StatementHead, SkipsUnicodeWhiteSpaceAndRaisesAsciiLetters) {
  const std::pair<std::string, std::string> cases[] = {
      {" \n\tselect 1 AS a", "SELECT 1 AS A"},
      {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8select \xC3\xa9", "SELECT \xC3\xa9"},
      {"\xC2\x85insert", "INSERT"},
      {"-- c\nselect", "-- C\nSELECT"},
      {"\xE2\x80\x8Bselect", "\xE2\x80\x8BSELECT"},  // U+200B is not White_Space
      // A malformed sequence is U+FFFD, never White_Space, even where it
      // spells a blank in an overlong form (here U+00A0).
      {"\xE0\x82\xA0select", "\xE0\x82\xA0SELECT"},
      {"\xC2select", "\xC2SELECT"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(statement_head(sql), want) << sql;
}

TEST(StatementHead, ClassifiesByPrefixOrReturningBetweenBlanks) {
  const std::pair<std::string, bool> cases[] = {
      {"select 1", true},
      {"  pragma user_version", true},
      {"with x as (select 1) select * from x", true},
      {"WITHOUT", true},  // the prefix needs no word boundary
      {"selected", true},
      {"insert into t(v) values (1) returning id", true},
      {"insert into t(v) values (' returning ')", true},
      {"delete from t -- returning", false},  // no blank after the word
      {"insert into t(v) values (1)\nreturning id", false},
      {"insert into t(v) values (1) returning\tid", false},
      {"values (1)", false},
      {"explain select 1", false},
      {"/* c */ select 1", false},
      {"sel", false},
      {"", false},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(returns_rows(statement_head(sql)), want) << sql;
}

TEST_F(Db, OpenCreatesFolderAndFileAndReportsTheSettings) {
  ASSERT_FALSE(fs::exists(data_dir()));
  EXPECT_EQ(open(), expected_status());
  EXPECT_TRUE(fs::is_regular_file(ledger()));
  EXPECT_EQ(status(), expected_status());
  EXPECT_EQ(outside("PRAGMA journal_mode"), "wal");
  // The name is used as sent: blanks are part of it.
  EXPECT_EQ(open(" padded.db "), expected_status());
  EXPECT_TRUE(fs::is_regular_file(app_dir() / " padded.db "));
}

TEST_F(Db, OpenFailuresLeaveTheCurrentConnectionInPlace) {
  ASSERT_EQ(open(), expected_status());
  ASSERT_EQ(exec("CREATE TABLE t(v)"), R"({"rows":[],"numAffectedRows":0,"insertId":null})");

  EXPECT_EQ(open("a/b"), "invalid db_name (must be a plain filename): a/b");
  EXPECT_EQ(open("C:x"), "invalid db_name (must be a single normal path component): C:x");

  // A folder where the file should be: SQLite cannot open it.
  fs::create_directory(app_dir() / "folder.db");
  EXPECT_EQ(open("folder.db"), "failed to open sqlite db: unable to open database file: " + (app_dir() / "folder.db").string());

  std::string nul_name("x\0y.db", 6);
  EXPECT_EQ(open(nul_name), "failed to open sqlite db: nul byte found in provided data at position: " +
                                std::to_string(app_dir().string().size() + 2));

  // A file that is no database opens, fails at the pragmas and stays as it was.
  const std::string junk(5000, 'j');
  std::ofstream(app_dir() / "junk.db", std::ios::binary) << junk;
  EXPECT_EQ(open("junk.db"), "failed to apply pragmas: file is not a database");
  EXPECT_EQ(read_file(app_dir() / "junk.db"), junk);

  EXPECT_EQ(exec("INSERT INTO t(v) VALUES (1)"), R"({"rows":[],"numAffectedRows":1,"insertId":1})");
  EXPECT_EQ(status(), expected_status());
}

TEST(DbOpen, FolderFailures) {
  TempDir tmp;
  DbState state;
  DirFolders none{std::unexpected(std::string("unknown path"))};
  auto r = open_database(testing::disk_app_data(none), state, kLedger);
  EXPECT_EQ(r ? "" : r.error(), "failed to resolve app_data_dir: unknown path");

  // A file where the application-data folder, or its parent, should be. The
  // cause is the system's own: on Linux what mkdir answers (EEXIST for a file
  // at the folder's name, ENOTDIR below a file), on Windows the number that
  // creating the file's name as a folder gives (ERROR_ALREADY_EXISTS), with
  // the system's description of it.
  std::ofstream(tmp.path() / "file") << "x";
  fs::create_directories(tmp.path() / "base");
  std::ofstream(tmp.path() / "base" / "ug.vorn.pharmacy.pos") << "x";
  const std::pair<fs::path, std::string> cases[] = {
      {tmp.path() / "file", platform::kWindows ? platform::os_error_text(183) : "Not a directory (os error 20)"},
      {tmp.path() / "base", platform::kWindows ? platform::os_error_text(183) : "File exists (os error 17)"},
  };
  for (const auto& [base, cause] : cases) {
    DirFolders blocked{base};
    r = open_database(testing::disk_app_data(blocked), state, kLedger);
    EXPECT_EQ(r ? "" : r.error(), "failed to create db dir: " + cause) << base;
  }
}

TEST_F(Db, ReplacingOpenRollsBackTheOldConnectionsTransaction) {
  ASSERT_EQ(open(), expected_status());
  ASSERT_EQ(exec("CREATE TABLE t(v)"), R"({"rows":[],"numAffectedRows":0,"insertId":null})");
  ASSERT_EQ(text_of(begin_transaction(state_)), "null");
  ASSERT_EQ(exec("INSERT INTO t(v) VALUES (7)"), R"({"rows":[],"numAffectedRows":1,"insertId":1})");
  // The new connection reads past the open write transaction (WAL).
  EXPECT_EQ(open(), expected_status());
  EXPECT_EQ(exec("SELECT count(*) AS n FROM t"), R"({"rows":[{"n":0}],"numAffectedRows":0,"insertId":null})");
  // No transaction survived on the new connection.
  EXPECT_EQ(text_of(commit_transaction(state_)), "cannot commit - no transaction is active");
}

TEST_F(Db, EveryCommandNeedsAnOpenDatabaseExceptClose) {
  auto check_closed = [&] {
    EXPECT_EQ(status(), "database not open");
    EXPECT_EQ(exec("SELECT 1"), "database not open");
    EXPECT_EQ(text_of(begin_transaction(state_)), "database not open");
    EXPECT_EQ(text_of(commit_transaction(state_)), "database not open");
    EXPECT_EQ(text_of(rollback_transaction(state_)), "database not open");
    EXPECT_EQ(text_of(close_database(state_)), "null");
  };
  check_closed();
  ASSERT_EQ(open(), expected_status());
  EXPECT_EQ(text_of(close_database(state_)), "null");
  check_closed();
}

TEST_F(Db, TransactionsAcrossCalls) {
  ASSERT_EQ(open(), expected_status());
  exec("CREATE TABLE t(v)");
  auto count = [&] { return exec("SELECT count(*) AS n FROM t"); };
  auto rows = [](int n) { return R"({"rows":[{"n":)" + std::to_string(n) + R"(}],"numAffectedRows":0,"insertId":null})"; };

  EXPECT_EQ(text_of(commit_transaction(state_)), "cannot commit - no transaction is active");
  EXPECT_EQ(text_of(rollback_transaction(state_)), "cannot rollback - no transaction is active");

  EXPECT_EQ(text_of(begin_transaction(state_)), "null");
  exec("INSERT INTO t(v) VALUES (1)");
  EXPECT_EQ(text_of(rollback_transaction(state_)), "null");
  EXPECT_EQ(count(), rows(0));

  EXPECT_EQ(text_of(begin_transaction(state_)), "null");
  EXPECT_EQ(text_of(begin_transaction(state_)), "cannot start a transaction within a transaction");
  exec("INSERT INTO t(v) VALUES (1)");
  EXPECT_EQ(text_of(commit_transaction(state_)), "null");
  EXPECT_EQ(text_of(close_database(state_)), "null");
  EXPECT_EQ(text_of(close_database(state_)), "null");
  ASSERT_EQ(open(), expected_status());
  EXPECT_EQ(count(), rows(1));

  // Closing with a transaction open drops its changes.
  EXPECT_EQ(text_of(begin_transaction(state_)), "null");
  exec("INSERT INTO t(v) VALUES (2)");
  EXPECT_EQ(text_of(close_database(state_)), "null");
  ASSERT_EQ(open(), expected_status());
  EXPECT_EQ(count(), rows(1));

  // A failed statement inside a transaction leaves the transaction open.
  EXPECT_EQ(text_of(begin_transaction(state_)), "null");
  exec("INSERT INTO t(v) VALUES (3)");
  EXPECT_EQ(exec("INSERT INTO nowhere VALUES (1)"), "no such table: nowhere");
  EXPECT_EQ(text_of(commit_transaction(state_)), "null");
  EXPECT_EQ(count(), rows(2));
}

TEST_F(Db, BeginWaitsForAnotherWriterUntilTheBusyTimeout) {
  ASSERT_EQ(open(), expected_status());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(text::path_utf8(ledger()).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  Connection other(raw);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(text_of(begin_transaction(state_)), "database is locked");
  // The call waited for the other writer rather than failing at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
  EXPECT_EQ(text_of(begin_transaction(state_)), "null");
}

constexpr char kNone[] = R"(,"numAffectedRows":0,"insertId":null})";

std::string rows_reply(std::string rows) { return R"({"rows":)" + rows + kNone; }

TEST_F(Db, ExecuteRepliesAndFailures) {
  ASSERT_EQ(open(), expected_status());
  ASSERT_EQ(exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v)"), rows_reply("[]"));
  struct Case {
    std::string sql, params, want;
  };
  const Case cases[] = {
      {" \n\tselect 1 AS a", "[]", rows_reply(R"([{"a":1}])")},
      {"SELECT 2 AS b, 1 AS a", "[]", rows_reply(R"([{"a":1,"b":2}])")},
      {"SELECT 1 AS x, 2 AS x", "[]", rows_reply(R"([{"x":2}])")},
      {"SELECT 1 AS ab, 2 AS a, 3 AS \"\xC3\xA9\", 4 AS z, 5 AS B", "[]", rows_reply(R"([{"B":5,"a":2,"ab":1,"z":4,"é":3}])")},
      {"SELECT X'00FF' AS b, zeroblob(0) AS e, 1e999 AS i, -1e999 AS n, CAST(X'FF' AS TEXT) AS t", "[]",
       rows_reply("[{\"b\":[0,255],\"e\":[],\"i\":null,\"n\":null,\"t\":\"\xEF\xBF\xBD\"}]")},
      {"SELECT 9223372036854775807 AS hi, -9223372036854775808 AS lo, 100.0 AS w, 0.1 AS f, 1e16 AS big, 1.5e-7 AS small",
       "[]", rows_reply(R"([{"big":1e16,"f":0.1,"hi":9223372036854775807,"lo":-9223372036854775808,"small":1.5e-7,"w":100.0}])")},
      {"SELECT 'q\"\\' || char(10, 1, 233, 8232) AS s, NULL AS z", "[]",
       rows_reply("[{\"s\":\"q\\\"\\\\\\n\\u0001\xC3\xA9\xE2\x80\xA8\",\"z\":null}]")},
      {"SELECT 1 AS a UNION ALL SELECT 'x' ORDER BY 1", "[]", rows_reply(R"([{"a":1},{"a":"x"}])")},
      {"SELECT 1 AS a WHERE 0", "[]", rows_reply("[]")},
      {"/* c */ SELECT 1", "[]", std::string(kExecuteReturnedResults)},
      {"VALUES (1)", "[]", std::string(kExecuteReturnedResults)},
      {"INSERT INTO t(v) VALUES (1)\nRETURNING id", "[]", std::string(kExecuteReturnedResults)},
      {"SELECT ?", "[]", "Wrong number of parameters passed to query. Got 0, needed 1"},
      {"SELECT ?", "[1,2]", "Wrong number of parameters passed to query. Got 2, needed 1"},
      {"SELECT ?", "[1,2,3]", "Wrong number of parameters passed to query. Got 2, needed 1"},
      {"SELECT 1", "[1]", "Wrong number of parameters passed to query. Got 1, needed 0"},
      {"DELETE FROM t WHERE v = ?", "[]", "Wrong number of parameters passed to query. Got 0, needed 1"},
      // Named and numbered parameters are bound by index alone.
      {"SELECT :b AS b, @a AS a, $c AS c", "[1,2,3]", rows_reply(R"([{"a":2,"b":1,"c":3}])")},
      {"SELECT ?3 AS x", "[1,2,3]", rows_reply(R"([{"x":3}])")},
      {"SELECT ?3 AS x", "[1]", "Wrong number of parameters passed to query. Got 1, needed 3"},
      {"SELEC 1", "[]", "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
      // SQLite names no offset for a missing table: the message stands alone.
      {"  SELECT * FROM missing", "[]", "no such table: missing"},
      {"  SELECT 1 2", "[]", "near \"2\": syntax error in   SELECT 1 2 at offset 11"},
      {"SELECT nope FROM t", "[]", "no such column: nope in SELECT nope FROM t at offset 7"},
      {"SELECT abs(-9223372036854775807 - 1) AS a", "[]", "integer overflow"},
      {"", "[]", std::string(kNoStatement)},
      {" \n ", "[]", std::string(kNoStatement)},
      {"-- only a comment", "[]", std::string(kNoStatement)},
      {"/* c */", "[1]", std::string(kNoStatement)},
  };
  for (const auto& c : cases) EXPECT_EQ(exec(c.sql, c.params), c.want) << c.sql;
}

TEST_F(Db, WritesCountChangesAndInsertIds) {
  ASSERT_EQ(open(), expected_status());
  ASSERT_EQ(exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v UNIQUE)"), rows_reply("[]"));
  EXPECT_EQ(exec("insert into t(v) values (1)"), R"({"rows":[],"numAffectedRows":1,"insertId":1})");
  EXPECT_EQ(exec("\n  INSERT INTO t(v) VALUES (2), (3)"), R"({"rows":[],"numAffectedRows":2,"insertId":3})");
  EXPECT_EQ(exec("REPLACE INTO t(v) VALUES (4)"), R"({"rows":[],"numAffectedRows":1,"insertId":null})");
  // Nothing inserted: the row id of the last insert before it.
  EXPECT_EQ(exec("INSERT OR IGNORE INTO t(v) VALUES (1)"), R"({"rows":[],"numAffectedRows":0,"insertId":4})");
  EXPECT_EQ(exec("UPDATE t SET v = v + 10 WHERE v <= 3"), R"({"rows":[],"numAffectedRows":3,"insertId":null})");
  EXPECT_EQ(exec("CREATE TABLE u(x)"), R"({"rows":[],"numAffectedRows":3,"insertId":null})");
  EXPECT_EQ(exec("INSERT INTO t(v) VALUES (4)"), "UNIQUE constraint failed: t.v");
  EXPECT_EQ(exec("INSERT INTO t(v) VALUES (5) RETURNING id"), rows_reply(R"([{"id":5}])"));
  // " RETURNING " inside a literal still counts: the row goes in, no count is read.
  EXPECT_EQ(exec("INSERT INTO t(v) VALUES (' returning ')"), rows_reply("[]"));
  EXPECT_EQ(outside("SELECT count(*) FROM t WHERE v = ' returning '"), "1");
  // Only the first statement runs.
  EXPECT_EQ(exec("SELECT 1 AS one; DROP TABLE t"), rows_reply(R"([{"one":1}])"));
  EXPECT_EQ(outside("SELECT count(*) FROM t"), "6");
  // A text with nothing to run touches nothing.
  EXPECT_EQ(exec("  -- DROP TABLE t"), std::string(kNoStatement));
  EXPECT_EQ(outside("SELECT count(*) FROM t"), "6");
}

TEST_F(Db, ParametersBindAsTheirSqlValues) {
  ASSERT_EQ(open(), expected_status());
  // Each value goes in as a parameter and comes back as a column: its
  // storage class, and its value as the reply writes it.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"true", "integer", "1"},
      {"false", "integer", "0"},
      {"null", "null", "null"},
      {"1.5", "real", "1.5"},
      {"-0", "real", "-0.0"},
      {"1e2", "real", "100.0"},
      {"-9223372036854775808", "integer", "-9223372036854775808"},
      {"9223372036854775807", "integer", "9223372036854775807"},
      {"9223372036854775808", "real", "9.223372036854776e18"},
      {"18446744073709551615", "real", "1.8446744073709552e19"},
      {"18446744073709551616", "real", "1.8446744073709552e19"},
      {"\"text\"", "text", "\"text\""},
      {"\"a\\u0000b\"", "text", "\"a\\u0000b\""},
      {"[1,2]", "text", R"("[1,2]")"},
      {R"({"b":1,"a":[{"d":null,"c":"x y"}],"a":2.50})", "text", R"("{\"a\":2.5,\"b\":1}")"},
      {R"([{"z":1e16, "y": "\u00e9\n"}])", "text", "\"[{\\\"y\\\":\\\"\xC3\xA9\\\\n\\\",\\\"z\\\":1e16}]\""},
  };
  for (const auto& [param, type, value] : cases) {
    EXPECT_EQ(exec("SELECT typeof(?1) AS t, ?1 AS v", "[" + param + "]"),
              rows_reply(R"([{"t":")" + type + R"(","v":)" + value + "}]"))
        << param;
  }
}

TEST_F(Db, ColumnNameThatIsNotUtf8IsRepairedAndTheServiceGoesOn) {
  ASSERT_EQ(open(), expected_status());
  EXPECT_EQ(exec("SELECT 1 AS \"a\xFF\""), rows_reply("[{\"a\xEF\xBF\xBD\":1}]"));
  EXPECT_EQ(exec("SELECT 2 AS b"), rows_reply(R"([{"b":2}])"));
  EXPECT_EQ(status(), expected_status());
}

}  // namespace
}  // namespace vorn::db
