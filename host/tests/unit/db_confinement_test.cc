// Database files that SQL opens stay inside the application-data folder,
// whichever way the SQL names them; temporary and in-memory databases work.
#include <gtest/gtest.h>

#include "platform/os.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "db/confined_vfs.h"
#include "db/execute_sql.h"
#include "db/open_database.h"
#include "db/resolved_path.h"
#include "support/calls.h"
#include "support/fake_ports.h"
#include "support/sql_reply.h"

namespace vorn::db {
namespace {

namespace fs = std::filesystem;

using testing::rows;

// The cases that need a symbolic link run where links can be made and are
// followed. On Windows neither holds: paths are resolved without following
// links there, because this compiler's C++ library neither reads nor makes
// symbolic links or junctions; and under Wine CreateSymbolicLinkW reports
// success without making a link, while a junction cannot be made at all.
constexpr const char* kNoLinksOnWindows = "links are neither followed nor made on Windows here";

// "ok" for a statement that succeeded and returned no rows (its change count
// is SQLite's business), the reply otherwise.
std::string ok(const std::string& reply) { return reply.starts_with(R"({"rows":[],)") ? "ok" : reply; }

// The files below a folder, as paths relative to it.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    out.insert(entry.path().lexically_relative(folder).string());
  }
  return out;
}

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = open_database(testing::disk_app_data(folders_), state_, "vorn-ledger.sqlite3");
    ASSERT_TRUE(r.has_value()) << r.error();
    // Outside the application-data folder, though beside it.
    fs::create_directory(elsewhere());
  }
  fs::path app() const { return folders_.app_dir(); }
  fs::path elsewhere() const { return *folders_.app_data() / "elsewhere"; }

  std::string exec(const std::string& sql, std::vector<SqlValue> params = {}) {
    return testing::sql_reply(state_, sql, std::move(params));
  }

  testing::TempFolders folders_;
  DbState state_;
};

TEST_F(Confinement, OnlyTheHostsVfsAndTheMemoryVfsAreRegistered) {
  std::vector<std::string> names;
  for (sqlite3_vfs* v = sqlite3_vfs_find(nullptr); v != nullptr; v = v->pNext) names.push_back(v->zName);
  EXPECT_EQ(names, (std::vector<std::string>{kConfinedVfs, "memdb"}));
}

TEST_F(Confinement, FilesOutsideTheFolderAreRefusedAndNothingIsCreated) {
  if (platform::kWindows) GTEST_SKIP() << kNoLinksOnWindows;
  const std::string out = elsewhere().string();
  const std::string app_dir = app().string();
  fs::create_symlink(elsewhere() / "linked.db", app() / "link.db");
  fs::create_directory_symlink(elsewhere(), app() / "linked-folder");
  // A link whose own name stays inside while ".." after it leads out.
  fs::create_directory(elsewhere() / "deeper");
  fs::create_directory_symlink(elsewhere() / "deeper", app() / "deeper-link");

  struct Case {
    std::string sql;
    std::vector<SqlValue> params;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ATTACH DATABASE '" + out + "/a.db' AS v", {}, "unable to open database: " + out + "/a.db"},
      {"ATTACH '" + app_dir + "/../b.db' AS v", {}, "unable to open database: " + app_dir + "/../b.db"},
      {"ATTACH '" + app_dir + "/link.db' AS v", {}, "unable to open database: " + app_dir + "/link.db"},
      {"ATTACH '" + app_dir + "/linked-folder/c.db' AS v", {}, "unable to open database: " + app_dir + "/linked-folder/c.db"},
      {"ATTACH '" + app_dir + "/deeper-link/../d.db' AS v", {}, "unable to open database: " + app_dir + "/deeper-link/../d.db"},
      {"ATTACH 'file:" + out + "/e.db' AS v", {}, "unable to open database: file:" + out + "/e.db"},
      {"ATTACH 'file://" + out + "/e.db?mode=rwc' AS v", {}, "unable to open database: file://" + out + "/e.db?mode=rwc"},
      {"ATTACH 'file:" + out + "/f.db?vfs=unix' AS v", {}, "no such vfs: unix"},
      {"ATTACH 'file:" + out + "/f.db?vfs=unix-excl' AS v", {}, "no such vfs: unix-excl"},
      {"ATTACH 'file:" + out + "/f.db?vfs=unix-dotfile' AS v", {}, "no such vfs: unix-dotfile"},
      {"ATTACH 'file:" + out + "/f.db?vfs=unix-none' AS v", {}, "no such vfs: unix-none"},
      {"ATTACH ? AS v", {out + "/g.db"}, "unable to open database: " + out + "/g.db"},
      {"ATTACH ? AS v", {"file:" + app_dir + "/../h.db"}, "unable to open database: file:" + app_dir + "/../h.db"},
      {"VACUUM INTO '" + out + "/copy.db'", {}, "unable to open database: " + out + "/copy.db"},
      {"VACUUM INTO ?", {app_dir + "/link.db"}, "unable to open database: " + app_dir + "/link.db"},
      {"VACUUM INTO 'file:" + out + "/copy.db?vfs=unix'", {}, "no such vfs: unix"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exec(c.sql, c.params), c.want) << c.sql;
    // A refused attachment leaves nothing for a later statement to write to.
    EXPECT_EQ(exec("CREATE TABLE v.t(x)"), "unknown database v in CREATE TABLE v.t(x) at offset 13") << c.sql;
  }
  EXPECT_EQ(files_in(elsewhere()), std::set<std::string>{"deeper"});
  // The ledger goes on as before.
  EXPECT_EQ(exec("SELECT count(*) AS n FROM sqlite_schema"), rows(R"([{"n":0}])"));
}

// SQLite's Unix layer reads the URI parameter "modeof" when it creates a
// database file and copies the mode of the file it names, wherever that is:
// whether the open succeeds would tell the page that an outside file exists.
// Such a name is refused before the lower layer sees it, whatever the target,
// on every system, and nothing is created.
TEST_F(Confinement, ANameCarryingModeofIsRefusedWhateverItNames) {
  const std::string app_dir = app().generic_string();
  const fs::path present = elsewhere() / "present.txt";
  { std::ofstream(present) << "x"; }
  const std::string targets[] = {present.generic_string(), (elsewhere() / "missing.txt").generic_string(),
                                 app_dir + "/vorn-ledger.sqlite3"};
  int n = 0;
  for (const std::string& target : targets) {
    const std::string names[] = {"file:" + app_dir + "/m" + std::to_string(n) + ".db?modeof=" + target,
                                 "file:" + app_dir + "/m" + std::to_string(n) + ".db?mode=rwc&modeo%66=" + target};
    for (const std::string& name : names) {
      EXPECT_EQ(exec("ATTACH '" + name + "' AS m"), "unable to open database: " + name);
      EXPECT_EQ(exec("ATTACH ? AS m", {name}), "unable to open database: " + name);
      EXPECT_EQ(exec("VACUUM INTO ?", {name}), "unable to open database: " + name);
    }
    ++n;
  }
  const std::set<std::string> ledger = {"vorn-ledger.sqlite3", "vorn-ledger.sqlite3-shm", "vorn-ledger.sqlite3-wal"};
  for (const std::string& file : files_in(app())) EXPECT_TRUE(ledger.contains(file)) << file;
  EXPECT_EQ(files_in(elsewhere()), std::set<std::string>{"present.txt"});
  // Other URI parameters still work inside the folder.
  EXPECT_EQ(ok(exec("ATTACH ? AS c", {"file:" + app_dir + "/plain.db?mode=rwc"})), "ok");
}

TEST_F(Confinement, AttachAndVacuumIntoInsideTheFolderWork) {
  if (platform::kWindows) GTEST_SKIP() << kNoLinksOnWindows;
  const std::string app_dir = app().string();
  ASSERT_EQ(ok(exec("CREATE TABLE items(name)")), "ok");
  ASSERT_EQ(ok(exec("INSERT INTO items VALUES ('gauze')")), "ok");

  ASSERT_EQ(ok(exec("ATTACH '" + app_dir + "/archive.db' AS a")), "ok");
  ASSERT_EQ(ok(exec("CREATE TABLE a.t(x)")), "ok");
  ASSERT_EQ(ok(exec("INSERT INTO a.t SELECT name FROM items")), "ok");
  EXPECT_EQ(exec("SELECT x FROM a.t"), rows(R"([{"x":"gauze"}])"));
  EXPECT_EQ(ok(exec("DETACH a")), "ok");

  // A bound name, a file: URI and a name with ".." that stays inside.
  fs::create_directory(app() / "sub");
  EXPECT_EQ(ok(exec("ATTACH ? AS b", {app_dir + "/sub/../archive.db"})), "ok");
  EXPECT_EQ(exec("SELECT x FROM b.t"), rows(R"([{"x":"gauze"}])"));
  EXPECT_EQ(ok(exec("ATTACH 'file:" + app_dir + "/sub/uri.db?mode=rwc' AS c")), "ok");
  EXPECT_EQ(ok(exec("CREATE TABLE c.t(x)")), "ok");
  // A link inside the folder to a file inside the folder.
  fs::create_symlink(app() / "archive.db", app() / "archive-link.db");
  EXPECT_EQ(ok(exec("ATTACH '" + app_dir + "/archive-link.db' AS d")), "ok");
  EXPECT_EQ(exec("SELECT x FROM d.t"), rows(R"([{"x":"gauze"}])"));

  EXPECT_EQ(ok(exec("VACUUM INTO ?", {app_dir + "/copy.db"})), "ok");
  EXPECT_EQ(ok(exec("ATTACH '" + app_dir + "/copy.db' AS e")), "ok");
  EXPECT_EQ(exec("SELECT name FROM e.items"), rows(R"([{"name":"gauze"}])"));
  EXPECT_TRUE(fs::is_regular_file(app() / "sub" / "uri.db"));
}

TEST_F(Confinement, JournalLinkedOutOfTheFolderIsRefused) {
  if (platform::kWindows) GTEST_SKIP() << kNoLinksOnWindows;
  const std::string app_dir = app().string();
  ASSERT_EQ(ok(exec("ATTACH '" + app_dir + "/j.db' AS j")), "ok");
  ASSERT_EQ(ok(exec("CREATE TABLE j.t(x)")), "ok");
  // The rollback journal that the next write creates beside j.db leads out.
  fs::create_symlink(elsewhere() / "j.db-journal", app() / "j.db-journal");
  EXPECT_EQ(exec("INSERT INTO j.t VALUES (1)"), "unable to open database file");
  EXPECT_EQ(files_in(elsewhere()), std::set<std::string>{});
  EXPECT_EQ(exec("SELECT count(*) AS n FROM j.t"), rows(R"([{"n":0}])"));
}

TEST_F(Confinement, TemporaryAndInMemoryDatabasesWork) {
  const std::string cases[] = {":memory:", "", "file::memory:", "file:scratch?mode=memory&cache=shared",
                               "file:/scratch?vfs=memdb"};
  int n = 0;
  for (const std::string& name : cases) {
    const std::string schema = "m" + std::to_string(n++);
    ASSERT_EQ(ok(exec("ATTACH ? AS " + schema, {name})), "ok") << name;
    EXPECT_EQ(ok(exec("CREATE TABLE " + schema + ".t(x)")), "ok") << name;
    EXPECT_EQ(exec("INSERT INTO " + schema + ".t VALUES (1), (2)"), R"({"rows":[],"numAffectedRows":2,"insertId":2})") << name;
    EXPECT_EQ(exec("SELECT sum(x) AS s FROM " + schema + ".t"), rows(R"([{"s":3}])")) << name;
  }
  // A temporary table larger than its page cache spills into a temporary file
  // that has no name.
  EXPECT_EQ(exec("PRAGMA temp.cache_size = 10"), rows("[]"));
  EXPECT_EQ(ok(exec("CREATE TEMP TABLE scratch(x)")), "ok");
  EXPECT_EQ(exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 20000) "
                 "INSERT INTO scratch SELECT randomblob(200) FROM s"),
            rows("[]"));
  EXPECT_EQ(exec("SELECT count(DISTINCT x) AS n FROM scratch"), rows(R"([{"n":20000}])"));
  // Nothing of these landed in the folder or beside it.
  const std::set<std::string> ledger = {"vorn-ledger.sqlite3", "vorn-ledger.sqlite3-shm", "vorn-ledger.sqlite3-wal"};
  for (const std::string& file : files_in(app())) EXPECT_TRUE(ledger.contains(file)) << file;
}

// The two pragmas that move SQLite's own files are process-wide settings;
// page SQL may neither set nor read them. SQLite's "not authorized" is the
// whole reply, and the setting stays untouched. Other pragmas work as before.
TEST_F(Confinement, PragmasThatMoveSqliteFilesAreRefused) {
  const std::string out = elsewhere().string();
  const std::string refused[] = {
      "PRAGMA temp_store_directory = '" + out + "'",
      "PRAGMA temp_store_directory = '" + out + "/no/such/folder'",
      "PRAGMA TEMP_STORE_DIRECTORY",
      "pragma Temp_Store_Directory = ''",
      "PRAGMA main.temp_store_directory = '" + out + "'",
      "PRAGMA temp.temp_store_directory('" + out + "')",
      "PRAGMA \"temp_store_directory\" = '" + out + "'",
      "/* set */ PRAGMA temp_store_directory = '" + out + "'",
      "PRAGMA data_store_directory = '" + out + "'",
      "PRAGMA DATA_STORE_DIRECTORY",
      "PRAGMA main.Data_Store_Directory('" + out + "')",
  };
  for (const std::string& sql : refused) EXPECT_EQ(exec(sql), "not authorized") << sql;
  EXPECT_EQ(sqlite3_temp_directory, nullptr);
  EXPECT_EQ(sqlite3_data_directory, nullptr);

  const std::pair<std::string, std::string> allowed[] = {
      {"PRAGMA user_version = 3", rows("[]")},
      {"PRAGMA main.user_version", rows(R"([{"user_version":3}])")},
      {"PRAGMA journal_mode", rows(R"([{"journal_mode":"wal"}])")},
      {"PRAGMA temp_store = MEMORY", rows("[]")},
      {"PRAGMA temp_store", rows(R"([{"temp_store":2}])")},
      {"PRAGMA no_such_pragma = 1", rows("[]")},
  };
  for (const auto& [sql, want] : allowed) EXPECT_EQ(exec(sql), want) << sql;
}

TEST(ResolvedPath, FollowsLinksAsTheSystemDoes) {
  if (platform::kWindows) GTEST_SKIP() << kNoLinksOnWindows;
  testing::TempFolders tmp;
  const fs::path root = *resolve_path(*tmp.app_data());
  fs::create_directories(root / "a" / "b");
  fs::create_directory_symlink(root / "a" / "b", root / "to-b");
  fs::create_symlink("../../a", root / "a" / "b" / "up");      // relative target, with ".."
  fs::create_symlink(root / "missing.db", root / "dangling");  // target not there yet
  fs::create_symlink(root / "loop1", root / "loop2");
  fs::create_symlink(root / "loop2", root / "loop1");

  struct Case {
    fs::path in;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {root / "a" / "b" / "x.db", root / "a" / "b" / "x.db"},
      {root / "to-b" / "x.db", root / "a" / "b" / "x.db"},
      {root / "to-b" / ".." / "x.db", root / "a" / "x.db"},  // ".." of the target, not of the link
      {root / "to-b" / "up" / "b" / "." / "x.db", root / "a" / "b" / "x.db"},
      {root / "dangling", root / "missing.db"},
      {root / "new" / ".." / "x.db", root / "x.db"},
      {root / "loop1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_path(c.in), c.want) << c.in;
}

TEST(ResolvedPath, InsideMeansStrictlyBelowElementByElement) {
  const fs::path folder = "/data/app";
  EXPECT_TRUE(lies_inside("/data/app/x.db", folder));
  EXPECT_TRUE(lies_inside("/data/app/sub/x.db", folder));
  EXPECT_TRUE(lies_inside("/data/app/x.db", "/data/app/"));
  EXPECT_FALSE(lies_inside("/data/app", folder));
  EXPECT_FALSE(lies_inside("/data/app2/x.db", folder));
  EXPECT_FALSE(lies_inside("/data/x.db", folder));
  EXPECT_FALSE(lies_inside("/data/App/x.db", folder));
}

}  // namespace
}  // namespace vorn::db
