// Opening the ledger's database file and reporting its settings: the commands
// db_open and db_pragma_status.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "call/app_data.h"
#include "db/db_state.h"

namespace vorn::db {

// The settings of a connection as SQLite reports them.
struct PragmaStatus {
  std::string vfs;
  std::string journal_mode;  // lower-cased
  std::int64_t synchronous = 0;
  std::int64_t foreign_keys = 0;
};

// The fixed tag that names the database build, "sqlite-" and the release of
// the compiled-in library; the same on every reply.
const std::string& vfs_tag();

// The three pragmas every new connection gets, as one batch.
inline constexpr std::string_view kPragmaBatch =
    "PRAGMA journal_mode = WAL;\n         PRAGMA synchronous = FULL;\n         PRAGMA foreign_keys = ON;";

// Checks that a database name is one plain file name. The page sends the same
// names on every platform, so Windows path rules apply everywhere: a drive
// prefix such as "C:" is refused on Linux too.
std::expected<void, std::string> check_db_name(std::string_view db_name);

// Reads journal mode, synchronous and foreign keys back from a connection the
// caller holds exclusively. Fails with the first failing query's text.
std::expected<PragmaStatus, std::string> read_pragma_status(sqlite3* db);

// A connection opened, configured and read back, not yet current.
struct NewConnection {
  Connection db;
  PragmaStatus status;
};

// The slow part of opening, which needs no lock: opens (creating when
// missing) the file db_name in the application-data folder, configures and
// verifies the new connection.
std::expected<NewConnection, std::string> open_connection(const AppData& app_data,
                                                          std::string_view db_name);

// Takes the lock, closes the current connection and puts the new one in its
// place. With the lock poisoned, the new connection is closed instead.
std::expected<PragmaStatus, std::string> install_connection(DbState& state, NewConnection fresh);

// open_connection, then install_connection. A failure leaves the current
// connection as it was.
std::expected<PragmaStatus, std::string> open_database(const AppData& app_data, DbState& state,
                                                       std::string_view db_name);

// The current connection's settings, read under the lock.
std::expected<PragmaStatus, std::string> pragma_status(DbState& state);

// Compact JSON: vfs, journalMode, synchronous, foreignKeys in this order.
void write_pragma_status(const PragmaStatus& status, std::string& out);

}  // namespace vorn::db
