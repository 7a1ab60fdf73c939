// The database commands through the router and the task runtime, as the page
// reaches them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "lib/context.h"
#include "lib/router.h"
#include "support/calls.h"
#include "support/fake_ports.h"
#include "support/json.h"
#include "support/utf8_path.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using testing::TempFolders;

struct Fixture {
  TaskRuntime runtime{8, 1};
  TempFolders folders;
  GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .ports = vorn::testing::test_ports({.folders = &folders})};

  // Sends one call and waits for its reply: "ok <json>" or "err <json>".
  std::string call(std::string name, std::string body = "{}", BodyForm form = BodyForm::kJson) {
    testing::CallOptions options;
    options.form = form;
    return testing::outcome(testing::call_and_wait(host, std::move(name), std::move(body), std::move(options)));
  }
};

TEST(DbCommands, ArgumentsAreReadBeforeAnythingRuns) {
  Fixture f;
  struct Case {
    std::string name, body, want;
  };
  const Case cases[] = {
      {"db_open", "{}", R"(err "invalid args `dbName` for command `db_open`: command db_open missing required key dbName")"},
      {"db_open", R"({"dbName":5})",
       R"(err "invalid args `dbName` for command `db_open`: invalid type: integer `5`, expected a string")"},
      {"db_execute", R"({"params":[]})",
       R"(err "invalid args `sql` for command `db_execute`: command db_execute missing required key sql")"},
      {"db_execute", R"({"sql":5,"params":7})",
       R"(err "invalid args `sql` for command `db_execute`: invalid type: integer `5`, expected a string")"},
      {"db_execute", R"({"sql":"SELECT 1"})",
       R"(err "invalid args `params` for command `db_execute`: command db_execute missing required key params")"},
      {"db_execute", R"({"sql":"SELECT 1","params":null})",
       R"(err "invalid args `params` for command `db_execute`: invalid type: unit value, expected a sequence")"},
      {"db_execute", R"({"sql":"SELECT 1","params":{"a":1}})",
       R"(err "invalid args `params` for command `db_execute`: invalid type: map, expected a sequence")"},
      {"db_execute", R"({"sql":"SELECT 1","params":"[]"})",
       R"(err "invalid args `params` for command `db_execute`: invalid type: string \"[]\", expected a sequence")"},
      // Well-formed arguments reach the service, which has no database yet.
      {"db_execute", R"({"sql":"SELECT 1","params":[]})", R"(err "database not open")"},
      {"db_pragma_status", R"({"anything":[1]})", R"(err "database not open")"},
      {"db_begin", R"({"x":1})", R"(err "database not open")"},
      {"db_close", "[]", "ok null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call(c.name, c.body), c.want) << c.name << " " << c.body;
  EXPECT_EQ(f.call("db_open", "\x01", BodyForm::kRaw),
            R"(err "invalid args `dbName` for command `db_open`: command db_open expected a value for key dbName but the IPC call used a bytes payload")");
  EXPECT_FALSE(fs::exists(*f.folders.app_data() / "ug.vorn.pharmacy.pos"));
}

// The database's folder is made through the files port, and its failure is
// the command's answer.
TEST(DbCommands, AFolderThatCannotBeMadeFailsTheOpen) {
  testing::MemoryAppFiles files;
  files.fail({.create_folder = "Permission denied (os error 13)"});
  TaskRuntime runtime{2, 1};
  testing::RootFolders folders("/nonexistent-root");
  GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime,
            .ports = testing::test_ports({.folders = &folders, .app_files = &files})};
  EXPECT_EQ(testing::outcome(testing::call_and_wait(host, "db_open", R"({"dbName":"ledger.db"})")),
            R"x(err "failed to create db dir: Permission denied (os error 13)")x");
}

// Only an ASCII letter before a colon makes a drive prefix, which is
// refused. A colon after any other character is part of one name, and the
// database is that file inside the application-data folder, on every system.
TEST(DbCommands, ANameWithAColonAfterAnythingButALetterIsAFileInTheFolder) {
  Fixture f;
  auto open = [&](std::string_view name) {
    std::string body = R"({"dbName":)";
    json::append_string(body, name);
    return f.call("db_open", body + "}");
  };
  const fs::path app_dir = f.folders.app_dir();
  auto in_app_dir = [&](std::string_view name) { return text::path_in_folder(app_dir, text::path_from_utf8(name)); };
  const std::string names[] = {"1:x", "\u00E9:x.db", "_:x.db", "::x"};
  for (const std::string& name : names) {
    EXPECT_TRUE(open(name).starts_with(R"(ok {"vfs":)")) << name;
    // Each is a new, empty database.
    EXPECT_EQ(f.call("db_execute", R"j({"sql":"CREATE TABLE t(v)","params":[]})j"),
              R"(ok {"rows":[],"numAffectedRows":0,"insertId":null})")
        << name;
    EXPECT_TRUE(fs::is_regular_file(in_app_dir(name))) << name;
  }
  EXPECT_EQ(f.call("db_close"), "ok null");

  for (std::string name : {"C:x", "c:", "z:ledger.db"}) {
    std::string quoted;
    json::append_string(quoted, "invalid db_name (must be a single normal path component): " + name);
    EXPECT_EQ(open(name), "err " + quoted) << name;
  }

  // A name SQLite cannot open: the text ends with the whole path, folder and
  // name.
  EXPECT_TRUE(fs::create_directory(in_app_dir("2:x")));
  std::string quoted;
  json::append_string(quoted, "failed to open sqlite db: unable to open database file: " + in_app_dir("2:x").string());
  EXPECT_EQ(open("2:x"), "err " + quoted);

  // Removed by name before the temporary folder goes: Wine keeps such names
  // as they are, and the Windows form of the compiler's directory listing
  // gives their entries without the folder, so removing the folder's tree
  // would not find them.
  for (const std::string& name : names) fs::remove(in_app_dir(name));
  fs::remove(in_app_dir("2:x"));
  EXPECT_TRUE(fs::is_empty(app_dir));
}

TEST(DbCommands, ARoundOfThePagesCalls) {
  Fixture f;
  ASSERT_TRUE(f.call("db_open", R"({"dbName":"vorn-ledger.sqlite3"})").starts_with(R"(ok {"vfs":)"));
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"CREATE TABLE t(id INTEGER PRIMARY KEY, v)","params":[]})j"),
            R"(ok {"rows":[],"numAffectedRows":0,"insertId":null})");
  EXPECT_EQ(f.call("db_begin"), "ok null");
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"INSERT INTO t(v) VALUES (?)","params":[{"k":[true,null]}]})j"),
            R"(ok {"rows":[],"numAffectedRows":1,"insertId":1})");
  EXPECT_EQ(f.call("db_commit"), "ok null");
  EXPECT_EQ(f.call("db_execute", R"({"params":[1],"sql":"SELECT v FROM t WHERE id = ?"})"),
            R"(ok {"rows":[{"v":"{\"k\":[true,null]}"}],"numAffectedRows":0,"insertId":null})");
  EXPECT_EQ(f.call("db_rollback"), R"(err "cannot rollback - no transaction is active")");
  EXPECT_EQ(f.call("db_close"), "ok null");
  EXPECT_EQ(f.call("db_pragma_status"), R"(err "database not open")");
}

// A body that is not exactly one well-formed JSON value runs nothing, and
// the reason names the fault and where it is.
TEST(DbCommands, MalformedBodiesRunNothing) {
  Fixture f;
  ASSERT_TRUE(f.call("db_open", R"({"dbName":"vorn-ledger.sqlite3"})").starts_with("ok "));
  ASSERT_TRUE(f.call("db_execute", R"j({"sql":"CREATE TABLE t(v)","params":[]})j").starts_with("ok "));
  const std::string insert = R"j("sql":"INSERT INTO t VALUES (1)")j";
  const std::pair<std::string, std::string> cases[] = {
      {"{" + insert + R"(,"params":[]}})", "`sql` for command `db_execute`: trailing characters at line 1 column 47"},
      {"{" + insert + R"(,"params":[1]]})", "`sql` for command `db_execute`: expected `,` or `}` at line 1 column 47"},
      {"{" + insert + R"(,"x":tru,"params":[]})", "`sql` for command `db_execute`: expected ident at line 1 column 42"},
      {"{" + insert + R"(,"params":[1,]})", "`params` for command `db_execute`: trailing comma at line 1 column 47"},
      {"{" + insert + R"(,"params":["\q"]})", "`params` for command `db_execute`: invalid escape at line 1 column 47"},
      {"{" + insert + R"(,"params":[1e999]})", "`params` for command `db_execute`: number out of range at line 1 column 45"},
      // Nesting far beyond the limit fails the argument that holds it.
      {"{" + insert + R"(,"params":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "`params` for command `db_execute`: value nested deeper than 128 levels at line 1 column 171"},
  };
  for (const auto& [body, want] : cases) {
    std::string quoted;
    json::append_string(quoted, "invalid args " + want);
    EXPECT_EQ(f.call("db_execute", body), "err " + quoted) << body.substr(0, 80);
  }
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT count(*) AS n FROM t","params":[]})j"),
            R"(ok {"rows":[{"n":0}],"numAffectedRows":0,"insertId":null})");
  // Well-formed bodies that are no object keep the missing-key answer.
  for (std::string body : {"[]", "5", "\"sql\"", " null "}) {
    EXPECT_EQ(f.call("db_execute", body),
              R"(err "invalid args `sql` for command `db_execute`: command db_execute missing required key sql")")
        << body;
  }
  // Nesting up to the limit is bound as compact text.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT length(?) AS n","params":[)j" + deepest.substr(1, 252) + "]}"),
            R"(ok {"rows":[{"n":252}],"numAffectedRows":0,"insertId":null})");
}

// Page strings holding a lone surrogate arrive as escaped halves of a pair;
// they read as U+FFFD, as the browser's own encoder writes them. Long numbers
// with a fraction or exponent bind as the nearest REAL.
TEST(DbCommands, LoneSurrogatesAndLongNumbersReadAsThePageMeansThem) {
  Fixture f;
  ASSERT_TRUE(f.call("db_open", R"({"dbName":"vorn-ledger.sqlite3"})").starts_with("ok "));
  EXPECT_EQ(f.call("db_execute", R"({"sql":"SELECT '\ud800' AS s, ? AS p","params":["a\udfffb"]})"),
            "ok {\"rows\":[{\"p\":\"a\xEF\xBF\xBD" "b\",\"s\":\"\xEF\xBF\xBD\"}],\"numAffectedRows\":0,\"insertId\":null}");
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT ?1 AS v, typeof(?1) AS t","params":[3.14159265358979323846]})j"),
            R"(ok {"rows":[{"t":"real","v":3.141592653589793}],"numAffectedRows":0,"insertId":null})");
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT ?1 AS v, typeof(?1) AS t","params":[92233720368547758070e-1]})j"),
            R"(ok {"rows":[{"t":"real","v":9.223372036854776e18}],"numAffectedRows":0,"insertId":null})");
}

// SQLite's failure texts can carry bytes that SQL made from a blob; the page
// still gets valid UTF-8, each malformed byte read as U+FFFD.
TEST(DbCommands, FailureTextsBuiltFromBlobsArriveAsValidUtf8) {
  Fixture f;
  ASSERT_TRUE(f.call("db_open", R"({"dbName":"vorn-ledger.sqlite3"})").starts_with("ok "));
  ASSERT_EQ(f.call("db_execute", R"j({"sql":"ATTACH ':memory:' AS CAST(x'6dff' AS TEXT)","params":[]})j"),
            R"(ok {"rows":[],"numAffectedRows":0,"insertId":null})");
  const std::pair<std::string, std::string> cases[] = {
      // "/no/" and a byte 0xFF: outside the application-data folder.
      {"ATTACH CAST(x'2f6e6f2fff' AS TEXT) AS x", "err \"unable to open database: /no/\xEF\xBF\xBD\""},
      {"ATTACH ':memory:' AS CAST(x'6dff' AS TEXT)", "err \"database m\xEF\xBF\xBD is already in use\""},
  };
  for (const auto& [sql, want] : cases) {
    std::string body = R"({"sql":)";
    json::append_string(body, sql);
    EXPECT_EQ(f.call("db_execute", body + R"(,"params":[]})"), want) << sql;
  }
}

// Many tasks at once: statements, replacing opens and closes. Every call is
// answered once with a reply it may give, and every insert that reported
// success is in the file at the end.
TEST(DbConcurrency, ManyTasksExecuteOpenAndCloseAtOnce) {
  Fixture f;
  const std::string open_body = R"({"dbName":"vorn-ledger.sqlite3"})";
  ASSERT_TRUE(f.call("db_open", open_body).starts_with("ok "));
  ASSERT_EQ(f.call("db_execute", R"j({"sql":"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)","params":[]})j"),
            R"(ok {"rows":[],"numAffectedRows":0,"insertId":null})");

  constexpr int kThreads = 8, kCallsPerThread = 150;
  std::atomic<int> inserted{0}, unexpected{0}, answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      std::vector<std::future<void>> pending;
      for (int i = 0; i < kCallsPerThread; ++i) {
        const int pick = static_cast<int>(rng() % 20);
        Call c;
        c.origin = std::string(kPageOrigin);
        std::string kind;
        if (pick == 0) {
          c.name = "db_close";
          kind = "close";
        } else if (pick <= 2) {
          c.name = "db_open";
          c.body = open_body;
          kind = "open";
        } else if (pick <= 12) {
          c.name = "db_execute";
          c.body = R"j({"sql":"INSERT INTO t(v) VALUES (?)","params":["t)j" + std::to_string(t) + "\"]}";
          kind = "insert";
        } else {
          c.name = "db_execute";
          c.body = R"({"sql":"SELECT count(*) AS n FROM t","params":[]})";
          kind = "select";
        }
        auto done = std::make_shared<std::promise<void>>();
        pending.push_back(done->get_future());
        c.reply = Responder([&, kind, done](Reply r) {
          answered.fetch_add(1);
          const bool not_open = !r.ok && r.json == "\"database not open\"";
          bool fine = false;
          if (kind == "close") fine = r.ok && r.json == "null";
          if (kind == "open") fine = r.ok && r.json.starts_with(R"({"vfs":)");
          if (kind == "insert") {
            fine = not_open || (r.ok && r.json.starts_with(R"({"rows":[],"numAffectedRows":1,"insertId":)"));
            if (r.ok) inserted.fetch_add(1);
          }
          if (kind == "select") fine = not_open || (r.ok && r.json.starts_with(R"({"rows":[{"n":)"));
          if (!fine) unexpected.fetch_add(1);
          done->set_value();
        });
        deliver_call(f.host, std::move(c));
        // Keep a bounded number of calls in flight per thread.
        if (pending.size() >= 8) {
          for (auto& p : pending) p.wait();
          pending.clear();
        }
      }
      for (auto& p : pending) p.wait();
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(answered.load(), kThreads * kCallsPerThread);
  EXPECT_EQ(unexpected.load(), 0);
  ASSERT_TRUE(f.call("db_open", open_body).starts_with("ok "));
  EXPECT_EQ(f.call("db_execute", R"({"sql":"SELECT count(*) AS n FROM t","params":[]})"),
            R"(ok {"rows":[{"n":)" + std::to_string(inserted.load()) + R"(}],"numAffectedRows":0,"insertId":null})");
  EXPECT_GT(inserted.load(), 0);
}

}  // namespace
}  // namespace vorn
