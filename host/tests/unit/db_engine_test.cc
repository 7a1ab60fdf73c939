// The SQLite engine built into the host: its release, its build options and
// the SQL features the page relies on, run through the service as the page
// runs them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <sqlite3.h>

#include "db/execute_sql.h"
#include "db/open_database.h"
#include "support/calls.h"
#include "support/fake_ports.h"
#include "support/sql_reply.h"

namespace vorn::db {
namespace {

using testing::rows;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = open_database(testing::disk_app_data(folders_), state_, "vorn-ledger.sqlite3");
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  // Runs a statement that must succeed (its change count is SQLite's business).
  void run(const std::string& sql) {
    const std::string reply = exec(sql);
    ASSERT_TRUE(reply.starts_with(R"({"rows":[],)")) << sql << ": " << reply;
  }
  std::string exec(const std::string& sql) { return testing::sql_reply(state_, sql); }

  testing::TempFolders folders_;
  DbState state_;
};

TEST(EngineBuild, IsTheBuiltInReleaseWithItsOptions) {
  EXPECT_STREQ(sqlite3_libversion(), "3.46.1");
  EXPECT_EQ(sqlite3_libversion_number(), 3046001);
  EXPECT_STREQ(sqlite3_sourceid(),
               "2024-08-13 09:16:08 c9c2ab54ba1f5f46360f1b4f35d849cd3f080e6fc2b6c60e91b16c63f69a1e33");
  // The header the host was compiled against belongs to the same library.
  EXPECT_STREQ(SQLITE_SOURCE_ID, sqlite3_sourceid());
  EXPECT_EQ(sqlite3_threadsafe(), 2);
  for (const char* option : {"ENABLE_FTS5", "ENABLE_RTREE", "ENABLE_MATH_FUNCTIONS", "DEFAULT_MEMSTATUS=0",
                             "OMIT_LOAD_EXTENSION", "THREADSAFE=2"}) {
    EXPECT_TRUE(sqlite3_compileoption_used(option)) << option;
  }
  // What SQL means stays the release's: double-quoted strings and LIKE as
  // shipped, lookaside on.
  for (const char* option : {"DQS=0", "DQS=1", "DQS=2", "CASE_SENSITIVE_LIKE", "OMIT_LOOKASIDE", "OMIT_JSON"}) {
    EXPECT_FALSE(sqlite3_compileoption_used(option)) << option;
  }
}

TEST_F(Engine, VfsTagNamesTheRelease) {
  auto r = pragma_status(state_);
  ASSERT_TRUE(r.has_value()) << r.error();
  std::string out;
  write_pragma_status(*r, out);
  EXPECT_EQ(out, R"({"vfs":"sqlite-3.46.1","journalMode":"wal","synchronous":2,"foreignKeys":1})");
}

TEST_F(Engine, DoubleQuotedStringsAndLikeAsTheReleaseHasThem) {
  EXPECT_EQ(exec(R"(SELECT "no such column" AS s, 'ABC' LIKE 'abc' AS l)"), rows(R"([{"l":1,"s":"no such column"}])"));
}

TEST_F(Engine, FullTextSearchRanksMatches) {
  run("CREATE VIRTUAL TABLE notes USING fts5(body)");
  ASSERT_EQ(exec("INSERT INTO notes(rowid, body) VALUES (1, 'ibuprofen 200 mg tablets'), "
                 "(2, 'paracetamol syrup'), (3, 'ibuprofen ibuprofen gel, ibuprofen')"),
            R"({"rows":[],"numAffectedRows":3,"insertId":3})");
  EXPECT_EQ(exec("SELECT rowid AS id FROM notes WHERE notes MATCH 'ibuprofen' ORDER BY rank"),
            rows(R"([{"id":3},{"id":1}])"));
  EXPECT_EQ(exec("SELECT highlight(notes, 0, '[', ']') AS h FROM notes WHERE notes MATCH 'syrup'"),
            rows(R"([{"h":"paracetamol [syrup]"}])"));
}

TEST_F(Engine, RTreeRangeQuery) {
  run("CREATE VIRTUAL TABLE shelves USING rtree(id, min_x, max_x, min_y, max_y)");
  ASSERT_EQ(exec("INSERT INTO shelves VALUES (1, 0, 2, 0, 2), (2, 5, 6, 5, 6), (3, 1, 3, 1, 3)"),
            R"({"rows":[],"numAffectedRows":3,"insertId":3})");
  EXPECT_EQ(exec("SELECT id FROM shelves WHERE max_x >= 1.5 AND min_x <= 2.5 AND max_y >= 1.5 AND min_y <= 2.5 "
                 "ORDER BY id"),
            rows(R"([{"id":1},{"id":3}])"));
}

TEST_F(Engine, FunctionsOfTheRelease) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(SELECT typeof(jsonb('{"a":[1,2]}')) AS t, json(jsonb('{"a":[1,2]}')) AS j)",
       R"([{"j":"{\"a\":[1,2]}","t":"blob"}])"},
      {R"(SELECT jsonb('{"a":{"b":"x"}}') ->> '$.a.b' AS v)", R"([{"v":"x"}])"},
      {R"(SELECT '{"n":[10,20]}' -> 'n' ->> 1 AS w)", R"([{"w":20}])"},
      {"SELECT concat('a', NULL, 'b', 7) AS c, concat_ws('-', 'x', NULL, 'y') AS w", R"([{"c":"ab7","w":"x-y"}])"},
      {"WITH v(x) AS (VALUES ('b'), ('c'), ('a')) "
       "SELECT string_agg(x, ',' ORDER BY x) AS s, group_concat(x, ';' ORDER BY x DESC) AS g FROM v",
       R"([{"g":"c;b;a","s":"a,b,c"}])"},
      {"SELECT octet_length('\xC3\xA9t\xC3\xA9') AS o, length('\xC3\xA9t\xC3\xA9') AS n", R"([{"n":3,"o":5}])"},
      {"SELECT timediff('2024-03-01 12:00:00', '2024-02-01 00:00:00') AS d", R"([{"d":"+0000-01-00 12:00:00.000"}])"},
      {"SELECT unixepoch('2024-01-01 00:00:00.250', 'subsec') AS s, unixepoch('2024-01-01') AS i",
       R"([{"i":1704067200,"s":1704067200.25}])"},
      {"SELECT sqrt(16) AS r, pow(2, 10) AS p, floor(-2.5) AS f, log10(1000) AS l, round(pi(), 5) AS pi",
       R"([{"f":-3.0,"l":3.0,"p":1024.0,"pi":3.14159,"r":4.0}])"},
  };
  for (const auto& [sql, want] : cases) EXPECT_EQ(exec(sql), rows(want)) << sql;
}

TEST_F(Engine, LoadingExtensionsIsOff) {
  EXPECT_EQ(exec("SELECT load_extension('libm.so.6')"), "no such function: load_extension in SELECT load_extension('libm.so.6') at offset 7");
}

}  // namespace
}  // namespace vorn::db
