#include "db/authorizer.h"

#include <sqlite3.h>

#include "support/text.h"

namespace vorn::db {

namespace {

// Called by SQLite for each action of a statement it compiles. For a pragma,
// `name` is the pragma's name as written (without its schema, which SQLite
// passes separately) and the value, if any, follows it. Everything else is
// allowed: the check runs for every column a statement reads, so it stays a
// single comparison for them.
int authorize(void*, int action, const char* name, const char*, const char*, const char*) {
  if (action == SQLITE_PRAGMA && name != nullptr && is_refused_pragma(name)) return SQLITE_DENY;
  return SQLITE_OK;
}

}  // namespace

bool is_refused_pragma(std::string_view name) {
  return text::equal_ignoring_ascii_case(name, "temp_store_directory") ||
         text::equal_ignoring_ascii_case(name, "data_store_directory");
}

std::expected<void, std::string> install_authorizer(sqlite3* db) {
  if (int rc = sqlite3_set_authorizer(db, authorize, nullptr); rc != SQLITE_OK) {
    return std::unexpected(std::string(sqlite3_errstr(rc)));
  }
  return {};
}

}  // namespace vorn::db
