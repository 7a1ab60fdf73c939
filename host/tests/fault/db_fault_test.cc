// Faults that unwind out of a database command while it holds the lock. The
// global allocator is replaced so that an allocation can be made to fail on
// demand; that is why these tests live in a program of their own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>

#include <sqlite3.h>

#include "lib/context.h"
#include "lib/router.h"
#include "support/calls.h"
#include "support/fake_ports.h"

namespace {

// Allocations of at least this many bytes fail while it is below SIZE_MAX.
std::atomic<std::size_t> g_fail_from{SIZE_MAX};

void* allocate(std::size_t n) {
  if (n >= g_fail_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t n, std::align_val_t al) {
  if (n >= g_fail_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  const auto a = static_cast<std::size_t>(al);
  if (void* p = std::aligned_alloc(a, ((n ? n : 1) + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form is replaced, so that whatever allocates, the matching release
// comes from the same pair.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace vorn {
namespace {

namespace fs = std::filesystem;

using testing::TempFolders;

struct Fixture {
  TaskRuntime runtime{2, 1};
  TempFolders folders;
  GeneratedContext context = generate_context();
  Host host{.context = context, .runtime = runtime, .ports = vorn::testing::test_ports({.folders = &folders})};

  std::string call(std::string name, std::string body = "{}") {
    return testing::outcome(testing::call_and_wait(host, std::move(name), std::move(body)));
  }
};

// Whether another connection can take the write lock at once.
bool file_is_write_locked(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_BUSY;
}

TEST(DbFault, MemoryExhaustionUnderTheLockPoisonsEveryDatabaseCommand) {
  Fixture f;
  ASSERT_TRUE(f.call("db_open", R"({"dbName":"ledger.db"})").starts_with("ok "));
  ASSERT_EQ(f.call("db_execute", R"j({"sql":"CREATE TABLE t(v)","params":[]})j"),
            R"(ok {"rows":[],"numAffectedRows":0,"insertId":null})");
  ASSERT_EQ(f.call("db_begin"), "ok null");
  ASSERT_TRUE(f.call("db_execute", R"j({"sql":"INSERT INTO t(v) VALUES (1)","params":[]})j").starts_with("ok "));

  // A reply too large for memory: building it fails while the lock is held.
  // The task ends without a result of its own, and the page is still answered.
  g_fail_from = std::size_t{8} << 20;
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT zeroblob(8000000) AS b","params":[]})j"),
            R"(err "command task ended without a reply")");
  g_fail_from = SIZE_MAX;

  const std::string poisoned = R"(err "poisoned lock: another task failed inside")";
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT 1","params":[]})j"), poisoned);
  EXPECT_EQ(f.call("db_pragma_status"), poisoned);
  EXPECT_EQ(f.call("db_begin"), poisoned);
  EXPECT_EQ(f.call("db_commit"), poisoned);
  EXPECT_EQ(f.call("db_rollback"), poisoned);
  EXPECT_EQ(f.call("db_close"), poisoned);
  // db_open still opens and configures its connection before it finds out.
  EXPECT_EQ(f.call("db_open", R"({"dbName":"fresh.db"})"), poisoned);
  EXPECT_TRUE(fs::is_regular_file(f.folders.app_dir() / "fresh.db"));
  EXPECT_FALSE(file_is_write_locked(f.folders.app_dir() / "fresh.db"));
  // The old connection is still open, its transaction still holding the file.
  EXPECT_TRUE(file_is_write_locked(f.folders.app_dir() / "ledger.db"));
  // Argument failures come first and do not need the lock.
  EXPECT_EQ(f.call("db_execute", R"j({"sql":1,"params":[]})j"),
            R"(err "invalid args `sql` for command `db_execute`: invalid type: integer `1`, expected a string")");
}

TEST(DbFault, AFailureCaughtInsideTheLockDoesNotPoisonIt) {
  Fixture f;
  ASSERT_TRUE(f.call("db_open", R"({"dbName":"ledger.db"})").starts_with("ok "));
  // SQLite's own failures and a repaired column name are ordinary replies.
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT * FROM nowhere","params":[]})j"), R"(err "no such table: nowhere")");
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT 1","params":[1]})j"),
            R"(err "Wrong number of parameters passed to query. Got 1, needed 0")");
  EXPECT_EQ(f.call("db_execute", R"j({"sql":"SELECT 1 AS x","params":[]})j"),
            R"(ok {"rows":[{"x":1}],"numAffectedRows":0,"insertId":null})");
}

}  // namespace
}  // namespace vorn
