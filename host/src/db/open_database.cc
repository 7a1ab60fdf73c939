#include "db/open_database.h"

#include <filesystem>

#include <sqlite3.h>

#include "call/app_data.h"
#include "db/authorizer.h"
#include "db/confined_vfs.h"
#include "support/json.h"
#include "support/utf8_path.h"

namespace vorn::db {

namespace {

// URI lets a file: name through, which the confined VFS still checks. NOMUTEX leaves serialisation
// to the DbState lock. EXRESCODE makes rc an extended code, hence the low-byte mask below.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
constexpr int kBusyTimeoutMs = 5000;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first column of the one row a pragma query returns.
std::expected<Statement, std::string> first_row(sqlite3* db, std::string_view query) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, query.data(), static_cast<int>(query.size()), 0, &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return std::unexpected(last_message(db));
  if (!stmt) return std::unexpected(std::string(query) + " compiled to no statement");
  rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return std::unexpected(std::string(query) + " returned no row");
  if (rc != SQLITE_ROW) return std::unexpected(last_message(db));
  return stmt;
}

std::expected<std::int64_t, std::string> read_integer_pragma(sqlite3* db, std::string_view query) {
  auto stmt = first_row(db, query);
  if (!stmt) return std::unexpected(stmt.error());
  // The type is checked rather than converted, so a text value is refused even if it looks
  // numeric.
  if (sqlite3_column_type(stmt->get(), 0) != SQLITE_INTEGER) {
    return std::unexpected(std::string(query) + " returned a value that is not an integer");
  }
  return sqlite3_column_int64(stmt->get(), 0);
}

}  // namespace

// The header and the library compiled with it are the built-in release.
static_assert(SQLITE_VERSION_NUMBER == 3046001, "the host is built against SQLite 3.46.1");

const std::string& vfs_tag() {
  // Built once, on the first call; C++ makes that initialisation thread-safe.
  static const std::string tag = std::string("sqlite-") + sqlite3_libversion();
  return tag;
}

std::expected<void, std::string> check_db_name(std::string_view db_name) {
  // Any ".." substring is refused, so "a..b" fails even though it names no parent folder.
  if (db_name.empty() || db_name.find('/') != std::string_view::npos ||
      db_name.find('\\') != std::string_view::npos || db_name.find("..") != std::string_view::npos) {
    return std::unexpected("invalid db_name (must be a plain filename): " + std::string(db_name));
  }
  // With separators and ".." gone, the Windows parse of one element yields
  // something other than a normal name only for "." and a drive prefix.
  if (db_name == "." || (db_name.size() >= 2 && is_ascii_letter(db_name[0]) && db_name[1] == ':')) {
    return std::unexpected("invalid db_name (must be a single normal path component): " + std::string(db_name));
  }
  return {};
}

std::expected<PragmaStatus, std::string> read_pragma_status(sqlite3* db) {
  PragmaStatus status;
  status.vfs = vfs_tag();
  {
    constexpr std::string_view kQuery = "PRAGMA journal_mode";
    auto stmt = first_row(db, kQuery);
    if (!stmt) return std::unexpected(stmt.error());
    if (sqlite3_column_type(stmt->get(), 0) != SQLITE_TEXT) {
      return std::unexpected(std::string(kQuery) + " returned a value that is not text");
    }
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    if (text == nullptr) throw std::bad_alloc();
    status.journal_mode.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0)));
    // The reported mode is lower-cased whatever case SQLite returns, so "WAL" is reported as
    // "wal".
    for (char& c : status.journal_mode) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  auto synchronous = read_integer_pragma(db, "PRAGMA synchronous");
  if (!synchronous) return std::unexpected(synchronous.error());
  status.synchronous = *synchronous;
  auto foreign_keys = read_integer_pragma(db, "PRAGMA foreign_keys");
  if (!foreign_keys) return std::unexpected(foreign_keys.error());
  status.foreign_keys = *foreign_keys;
  return status;
}

std::expected<NewConnection, std::string> open_connection(const AppData& app_data,
                                                          std::string_view db_name) {
  if (auto ok = check_db_name(db_name); !ok) return std::unexpected(ok.error());

  auto dir = app_data_folder(app_data, "failed to create db dir");
  if (!dir) return std::unexpected(std::move(dir.error()));

  // The name is one plain component, so the file lies right in the folder;
  // a colon in it ("1:x") names no drive.
  const std::string path_text = text::path_utf8(text::path_in_folder(*dir, text::path_from_utf8(db_name)));
  // c_str would end the name at a NUL and open a different file. The position counts from the
  // start of the full path, not of db_name.
  if (auto nul = path_text.find('\0'); nul != std::string::npos) {
    return std::unexpected("failed to open sqlite db: nul byte found in provided data at position: " + std::to_string(nul));
  }
  // Every database file that SQL on this connection opens stays inside the
  // application-data folder.
  if (auto ok = confine_database_files(*dir); !ok) return std::unexpected("failed to open sqlite db: " + ok.error());
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path_text.c_str(), &raw, kOpenFlags, kConfinedVfs);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    // With no handle there is no connection to ask for a message, so only the path is reported.
    if (!db) return std::unexpected("failed to open sqlite db: " + path_text);
    std::string cause = last_message(db.get());
    // For a file that cannot be opened, the path is added to SQLite's message.
    if ((rc & 0xFF) == SQLITE_CANTOPEN) cause += ": " + path_text;
    return std::unexpected("failed to open sqlite db: " + cause);
  }
  // While another connection holds the file lock, statements wait up to 5000 ms before reporting
  // busy.
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  if (auto ok = install_authorizer(db.get()); !ok) return std::unexpected("failed to open sqlite db: " + ok.error());

  if (auto ok = execute_batch(db.get(), kPragmaBatch); !ok) return std::unexpected("failed to apply pragmas: " + ok.error());
  // Read back from the connection rather than assumed from the batch, so the reply shows what
  // SQLite reports.
  auto status = read_pragma_status(db.get());
  if (!status) return std::unexpected(status.error());
  return NewConnection{std::move(db), std::move(*status)};
}

std::expected<PragmaStatus, std::string> install_connection(DbState& state, NewConnection fresh) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(guard.error());
  // The old connection closes here, under the lock; SQLite rolls back a
  // transaction it still had open.
  guard->slot() = std::move(fresh.db);
  return std::move(fresh.status);
}

std::expected<PragmaStatus, std::string> open_database(const AppData& app_data, DbState& state,
                                                       std::string_view db_name) {
  auto fresh = open_connection(app_data, db_name);
  if (!fresh) return std::unexpected(fresh.error());
  // open_connection runs without the lock; only the swap takes it.
  return install_connection(state, std::move(*fresh));
}

std::expected<PragmaStatus, std::string> pragma_status(DbState& state) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(guard.error());
  // A lock that is not poisoned but has an empty slot means no db_open has succeeded yet.
  if (!guard->slot()) return std::unexpected(std::string(kNotOpen));
  return read_pragma_status(guard->slot().get());
}

void write_pragma_status(const PragmaStatus& status, std::string& out) {
  // The keys are written in this fixed order, so equal settings always give the same text.
  json::Writer w(out);
  w.begin_object();
  w.key("vfs").string(status.vfs);
  w.key("journalMode").string(status.journal_mode);
  w.key("synchronous").number(status.synchronous);
  w.key("foreignKeys").number(status.foreign_keys);
  w.end_object();
}

}  // namespace vorn::db
