/*
 * Runs db_execute: JSON parameters become SqlValues, the SQL text's head decides whether rows are
 * collected, and one statement is compiled and run while the DbState lock is held. Rows are
 * written straight into JSON text. row_keys builds each row's key prefixes once per statement, and
 * sql_value_to_json appends each column value after its prefix. write_execute_result then wraps
 * the rows, the change count and the insert id into the reply. A compile failure carries the
 * failing SQL and offset when SQLite reports an offset.
 */
#include "db/execute_sql.h"

#include <algorithm>
#include <climits>
#include <new>

#include <sqlite3.h>

#include "support/text.h"
#include "support/utf8.h"

namespace vorn::db {

namespace {

using simdjson::ondemand::json_type;

// SQLite takes text lengths as int; this many bytes or more cannot be passed.
constexpr std::size_t kMaxTextBytes = INT_MAX;

// The connection reports extended result codes, so the low byte is taken as the primary code. The
// listed primary codes get the bare message; any other code also gets the SQL and the offset.
bool compile_failure_names_offset(int rc) {
  switch (rc & 0xFF) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 15: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 25: case 26:
      return false;
    default:
      return true;
  }
}

// sqlite3_error_offset is -1 when no offset is known. For sql "SELEC 1" with offset 0, the text
// becomes the message followed by " in SELEC 1 at offset 0".
std::string compile_failure(sqlite3* db, int rc, std::string_view sql) {
  std::string message = last_message(db);
  int offset = sqlite3_error_offset(db);
  if (compile_failure_names_offset(rc) && offset >= 0) {
    message += " in ";
    message += sql;
    message += " at offset ";
    message += std::to_string(offset);
  }
  return message;
}

std::string wrong_parameter_count(std::size_t given, int expected) {
  return "Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed " +
         std::to_string(expected);
}

// Binds params[k-1] to index k while the statement has such an index; a value
// left over counts as one more than expected. Texts are bound without a copy:
// params outlive the statement.
std::expected<void, std::string> bind_params(sqlite3* db, sqlite3_stmt* stmt, std::span<const SqlValue> params) {
  const int expected = sqlite3_bind_parameter_count(stmt);
  std::size_t given = 0;
  for (const SqlValue& value : params) {
    // With 2 placeholders, 3 or 5 values both stop here with given = 3, so the message reads "Got
    // 3, needed 2". With no placeholders, any value gives "Got 1, needed 0".
    if (given >= static_cast<std::size_t>(expected)) {
      given = static_cast<std::size_t>(expected) + 1;
      break;
    }
    const int index = static_cast<int>(given) + 1;
    int rc = SQLITE_OK;
    if (auto* i = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (auto* s = std::get_if<std::string>(&value)) {
      // Checked before binding because the length is passed as an int.
      if (s->size() >= kMaxTextBytes) return std::unexpected(std::string(kTooBig));
      rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) return std::unexpected(last_message(db));
    ++given;
  }
  // Too few values fail here too: 1 value for 2 placeholders reports "Got 1, needed 2".
  if (given != static_cast<std::size_t>(expected)) return std::unexpected(wrong_parameter_count(given, expected));
  return {};
}

// One member of every row object: the key text, ready to append, and the
// column whose value it takes.
struct RowKey {
  std::string prefix;  // "name":
  int column;
};

// Keys in ascending byte order of the names; of columns sharing a name the
// later one wins. A name that is not valid UTF-8 is repaired as TEXT values
// are, so a strange schema cannot take the service down.
std::vector<RowKey> row_keys(sqlite3_stmt* stmt) {
  const int count = sqlite3_column_count(stmt);
  std::vector<std::pair<std::string, int>> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int c = 0; c < count; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    // SQLite returns a null name only when it runs out of memory; the exception escapes and
    // poisons the lock.
    if (name == nullptr) throw std::bad_alloc();
    std::string_view view(name);
    names.emplace_back(utf8::repaired(std::string(view)), c);
  }
  // std::string orders by unsigned bytes, which is UTF-8 code point order.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RowKey> keys;
  keys.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Stable sort keeps equal names in column order, so only the last of a run is kept. For
    // columns b, a, b, the sorted list is a(1), b(0), b(2), and the keys are a→1 and b→2.
    if (i + 1 < names.size() && names[i + 1].first == names[i].first) continue;
    RowKey key{{}, names[i].second};
    // The quoted, escaped key and colon are built once here and appended as they stand for every
    // row.
    json::append_string(key.prefix, names[i].first);
    key.prefix.push_back(':');
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

json::Read<SqlValue> json_to_sql_value(json::value& v) {
  json_type type;
  if (auto e = v.type().get(type)) return std::unexpected(json::parse_error(e));
  switch (type) {
    case json_type::null: {
      bool is_null = false;
      // The type said null but the atom is not literally null, which is reported as an atom error.
      if (auto e = v.is_null().get(is_null); e || !is_null) {
        return std::unexpected(json::parse_error(e ? e : simdjson::N_ATOM_ERROR));
      }
      return SqlValue{};
    }
    case json_type::boolean: {
      bool b;
      if (auto e = v.get_bool().get(b)) return std::unexpected(json::parse_error(e));
      // true binds as INTEGER 1 and false as 0.
      return SqlValue{std::int64_t{b ? 1 : 0}};
    }
    case json_type::number: {
      auto n = json::read_number(v);
      if (!n) return std::unexpected(n.error());
      switch (n->kind) {
        case json::Number::Kind::kSigned: return SqlValue{n->i};
        // A double holds integers exactly only up to 2^53, so a large unsigned value is rounded.
        case json::Number::Kind::kUnsigned: return SqlValue{static_cast<double>(n->u)};
        case json::Number::Kind::kDouble: return SqlValue{n->d};
      }
      break;
    }
    case json_type::string: {
      std::string scratch;
      // The text is copied into an owned string before scratch goes out of scope.
      auto s = json::get_text(v, scratch);
      if (!s) return std::unexpected(std::move(s.error()));
      return SqlValue{std::string(*s)};
    }
    case json_type::array:
    case json_type::object: {
      std::string out;
      // Keys are sorted, so {"b":1,"a":2} and {"a":2,"b":1} both bind the same text,
      // {"a":2,"b":1}.
      if (auto r = json::write_sorted(v, out); !r) return std::unexpected(r.error());
      return SqlValue{std::move(out)};
    }
  }
  // Reached only if the type or the number kind matched no case above.
  return std::unexpected(json::parse_error(simdjson::TAPE_ERROR));
}

json::Read<std::vector<SqlValue>> read_params(json::value& v) {
  json_type type;
  if (auto e = v.type().get(type)) return std::unexpected(json::parse_error(e));
  if (type != json_type::array) return std::unexpected(json::mismatch(v, "a sequence"));
  simdjson::ondemand::array arr;
  if (auto e = v.get_array().get(arr)) return std::unexpected(json::parse_error(e));
  std::vector<SqlValue> out;
  // The first element that cannot be read stops the whole read; no partial list is returned.
  for (auto element : arr) {
    json::value item;
    if (auto e = element.get(item)) return std::unexpected(json::parse_error(e));
    auto value = json_to_sql_value(item);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

std::string statement_head(std::string_view sql) {
  std::size_t start = 0;
  while (start < sql.size()) {
    std::size_t next = start;
    // decode advances next past one code point. The loop stops at the first code point that is not
    // white space; for "\n  select 1" the head becomes "SELECT 1".
    if (!text::is_white_space(utf8::decode(sql, next))) break;
    start = next;
  }
  std::string head(sql.substr(start));
  for (char& c : head) {
    // Only ASCII is raised; bytes of multibyte characters stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return head;
}

bool returns_rows(std::string_view head) {
  // Only the head's start is matched for the three keywords, so a leading comment hides them.
  return head.starts_with("SELECT") || head.starts_with("PRAGMA") || head.starts_with("WITH") ||
         head.find(" RETURNING ") != std::string_view::npos;
}

void sql_value_to_json(sqlite3_stmt* stmt, int column, std::string& out) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      json::append_int(out, sqlite3_column_int64(stmt, column));
      return;
    case SQLITE_FLOAT:
      json::append_double(out, sqlite3_column_double(stmt, column));
      return;
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // A null pointer for a TEXT value means SQLite ran out of memory.
      if (p == nullptr) throw std::bad_alloc();
      std::string_view s(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      if (simdjson::validate_utf8(s.data(), s.size())) {
        json::append_string(out, s);
      } else {
        json::append_string(out, utf8::repair(s));
      }
      return;
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      // An empty BLOB may come back as a null pointer, and it is written as "[]".
      if (p == nullptr && n > 0) throw std::bad_alloc();
      out.push_back('[');
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        // Each byte is written as a decimal number: bytes 0x00 and 0x7F give [0,127].
        json::append_uint(out, p[i]);
      }
      out.push_back(']');
      return;
    }
    default:
      out.append("null");
  }
}

std::expected<ExecuteResult, std::string> execute_sql(DbState& state, const std::string& sql,
                                                      std::span<const SqlValue> params) {
  // The guard lives until this function returns. It is declared before stmt, so the statement is
  // finalised first.
  auto guard = state.lock();
  if (!guard) return std::unexpected(guard.error());
  sqlite3* db = guard->slot().get();
  if (db == nullptr) return std::unexpected(std::string(kNotOpen));

  // The head is taken from the whole text, though only the first statement is compiled.
  const std::string head = statement_head(sql);
  const bool rows = returns_rows(head);

  // SQLite takes the length as an int, and the length passed below is size + 1.
  if (sql.size() >= kMaxTextBytes) return std::unexpected(std::string(kTooBig));
  // Handing SQLite the terminating NUL as well spares it a copy of the text.
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1), 0, &raw, nullptr);
  // Declared after the guard: finalised before the lock is released.
  Statement stmt(raw);
  if (rc != SQLITE_OK) return std::unexpected(compile_failure(db, rc, sql));
  // Empty text, white space or comments: nothing to run, and SQLite has no
  // message of its own for it.
  if (!stmt) return std::unexpected(std::string(kNoStatement));

  ExecuteResult result;
  if (rows) {
    // Column names are fixed once the statement is compiled, so the keys are built before binding
    // and stepping.
    const std::vector<RowKey> keys = row_keys(stmt.get());
    if (auto ok = bind_params(db, stmt.get(), params); !ok) return std::unexpected(ok.error());
    std::string& out = result.rows;
    out.reserve(256);
    out.assign(1, '[');
    bool first_row = true;
    for (;;) {
      const int step = sqlite3_step(stmt.get());
      if (step == SQLITE_DONE) break;
      // A step error drops the rows gathered so far; the reply is the connection's message alone.
      if (step != SQLITE_ROW) return std::unexpected(last_message(db));
      if (!first_row) out.push_back(',');
      first_row = false;
      out.push_back('{');
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k) out.push_back(',');
        out.append(keys[k].prefix);
        sql_value_to_json(stmt.get(), keys[k].column, out);
      }
      out.push_back('}');
    }
    out.push_back(']');
    // Resetting after SQLITE_DONE ends the statement's run before the lock is released.
    if (sqlite3_reset(stmt.get()) != SQLITE_OK) return std::unexpected(last_message(db));
    return result;
  }

  if (auto ok = bind_params(db, stmt.get(), params); !ok) return std::unexpected(ok.error());
  // The reset comes before the step's outcome is looked at, so a statement
  // that produced a row still ends its run here.
  const int step = sqlite3_step(stmt.get());
  const int reset = sqlite3_reset(stmt.get());
  if (step == SQLITE_ROW) return std::unexpected(std::string(kExecuteReturnedResults));
  if (step != SQLITE_DONE || reset != SQLITE_OK) return std::unexpected(last_message(db));
  // This is the count SQLite keeps on the connection for its most recent INSERT, UPDATE or DELETE.
  result.num_affected_rows = static_cast<std::uint64_t>(sqlite3_changes64(db));
  // Only a head starting with INSERT reports an id; for any other statement insertId stays null.
  if (head.starts_with("INSERT")) result.insert_id = sqlite3_last_insert_rowid(db);
  return result;
}

void write_execute_result(const ExecuteResult& result, std::string& out) {
  // The 64 extra bytes cover the fixed key texts and the two numbers.
  out.reserve(out.size() + result.rows.size() + 64);
  out.append("{\"rows\":");
  out.append(result.rows);
  out.append(",\"numAffectedRows\":");
  json::append_uint(out, result.num_affected_rows);
  out.append(",\"insertId\":");
  if (result.insert_id) {
    json::append_int(out, *result.insert_id);
  } else {
    out.append("null");
  }
  out.push_back('}');
}

}  // namespace vorn::db
