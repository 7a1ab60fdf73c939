// What page SQL may not do on the host's connection, checked by SQLite itself
// while it compiles each statement. A refused statement fails to compile with
// SQLite's own "not authorized" (SQLITE_AUTH) and runs nothing.
//
// Refused: the pragmas temp_store_directory and data_store_directory, set or
// read, on any schema. They move the folders where SQLite makes its temporary
// and relative-named files for the whole process, SQLite documents changing
// them as unsafe while another connection is in use, and setting one first
// checks the folder named, which tells the page what exists on the disk.
#pragma once

#include <expected>
#include <string>
#include <string_view>

struct sqlite3;

namespace vorn::db {

// True for the name of a pragma that page SQL may not use. SQLite matches
// pragma names without regard to ASCII case, and so does this.
bool is_refused_pragma(std::string_view name);

// Installs the host's authorizer on a new connection, before any page SQL
// runs on it. Fails with SQLite's text for the result code.
std::expected<void, std::string> install_authorizer(sqlite3* db);

}  // namespace vorn::db
