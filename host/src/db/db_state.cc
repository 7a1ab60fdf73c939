/*
 * Implements the handle deleters, the batch runner that applies a text of several statements, and
 * DbState::lock, whose Guard holds the mutex for as long as the caller keeps it.
 */
#include "db/db_state.h"

#include <sqlite3.h>

namespace vorn::db {

void CloseConnection::operator()(sqlite3* db) const noexcept { sqlite3_close(db); }

void FinalizeStatement::operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }

std::string last_message(sqlite3* db) { return sqlite3_errmsg(db); }

std::expected<void, std::string> execute_batch(sqlite3* db, std::string_view sql) {
  const char* rest = sql.data();
  const char* end = sql.data() + sql.size();
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db, rest, static_cast<int>(end - rest), 0, &raw, &tail);
    // Wrapped before rc is checked, so every statement is finalised on each return path and at the
    // end of its loop pass.
    Statement stmt(raw);
    if (rc != SQLITE_OK) return std::unexpected(last_message(db));
    rest = tail;
    // White space or a comment at the end compiles to no statement.
    if (!stmt) continue;
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::unexpected(last_message(db));
  }
  return {};
}

std::expected<DbState::Guard, std::string> DbState::lock() {
  Guard guard(*this);
  // Returning the error destroys the guard and releases the lock; no exception is in flight, so
  // nothing is poisoned again.
  if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
  return guard;
}

}  // namespace vorn::db
