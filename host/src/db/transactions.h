// Transactions across calls, and giving up the connection: the commands
// db_begin, db_commit, db_rollback and db_close. The host keeps no
// transaction state of its own; SQLite's state of the connection is the record.
#pragma once

#include <expected>
#include <string>

#include "db/db_state.h"

namespace vorn::db {

// Each runs its statement ("BEGIN IMMEDIATE", "COMMIT", "ROLLBACK") under the
// lock and fails with SQLite's message alone.
std::expected<void, std::string> begin_transaction(DbState& state);
std::expected<void, std::string> commit_transaction(DbState& state);
std::expected<void, std::string> rollback_transaction(DbState& state);

// Closes and forgets the current connection; SQLite rolls back a transaction
// still open on it. An empty slot is no failure; only a poisoned lock is.
std::expected<void, std::string> close_database(DbState& state);

}  // namespace vorn::db
