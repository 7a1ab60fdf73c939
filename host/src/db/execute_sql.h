// Statement execution: the command db_execute. One statement per call,
// compiled afresh, its JSON parameters bound by position, its rows or its
// change count turned into the reply.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/db_state.h"
#include "support/json.h"

namespace vorn::db {

// A parameter value: NULL, INTEGER, REAL or TEXT. Parameters never bind a BLOB.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// null -> NULL; true/false -> 1/0; a signed 64-bit integer -> INTEGER; any
// other number (unsigned above the signed range, fraction, exponent, beyond
// 64 bits) -> REAL; a string -> TEXT; an array or object -> TEXT holding it as
// compact JSON with object keys in ascending byte order. Fails only when the
// JSON text itself cannot be read.
json::Read<SqlValue> json_to_sql_value(json::value& v);

// The `params` argument: a JSON array, each element converted as above.
json::Read<std::vector<SqlValue>> read_params(json::value& v);

// The text for classification: leading Unicode White_Space removed, ASCII
// a-z raised to A-Z, every other byte kept. Comments are not skipped.
std::string statement_head(std::string_view sql);

// True when the head starts with SELECT, PRAGMA or WITH, or holds
// " RETURNING " anywhere (string literals and comments included).
bool returns_rows(std::string_view head);

struct ExecuteResult {
  // The JSON text of the rows array, each row an object with its keys in
  // ascending byte order.
  std::string rows = "[]";
  std::uint64_t num_affected_rows = 0;
  std::optional<std::int64_t> insert_id;
};

inline constexpr std::string_view kExecuteReturnedResults = "Execute returned results - did you mean to call query?";
inline constexpr std::string_view kTooBig = "Error code 18: String or BLOB exceeds size limit";
inline constexpr std::string_view kNoStatement = "the SQL text holds no statement";

// Runs the first statement of sql on the current connection, holding the
// lock throughout. Failures leave the connection open and any transaction
// the page opened as SQLite left it. An exception that escapes (memory
// exhaustion) poisons the lock.
std::expected<ExecuteResult, std::string> execute_sql(DbState& state, const std::string& sql,
                                                      std::span<const SqlValue> params);

// Appends one column of the statement's current row as JSON: INTEGER exact,
// REAL shortest (infinities null), TEXT with invalid UTF-8 replaced by U+FFFD,
// BLOB as an array of byte values.
void sql_value_to_json(sqlite3_stmt* stmt, int column, std::string& out);

// {"rows":[...],"numAffectedRows":N,"insertId":N|null}
void write_execute_result(const ExecuteResult& result, std::string& out);

}  // namespace vorn::db
