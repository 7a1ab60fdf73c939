// The database service's process-wide state: one lock, with a poisoned flag,
// around the one optional SQLite connection that every database command uses.
#pragma once

#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

// The engine's own types, declared here so that only the database service's
// sources see <sqlite3.h>.
struct sqlite3;
struct sqlite3_stmt;

namespace vorn::db {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kNotOpen = "database not open";

struct CloseConnection {
  // A failure to close is ignored: every statement is finalised before its
  // call releases the lock, so nothing can keep the connection busy.
  void operator()(sqlite3* db) const noexcept;
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* s) const noexcept;
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// sqlite3_errmsg of the connection, copied.
std::string last_message(sqlite3* db);

// Runs every statement of a text in turn: each compiled without flags and
// stepped once (a row it returns is ignored). The first statement that fails
// to compile, or steps to anything but a row or done, stops the batch with
// the connection's message.
std::expected<void, std::string> execute_batch(sqlite3* db, std::string_view sql);

// The lock is poisoned when an exception unwinds through a Guard, that is when
// a command ends abnormally while it holds the lock. Nothing clears the flag.
// Thread-safe; the connection may only be used through a Guard. The database
// commands take the lock from the task runtime's serial lane, one after
// another, so no thread ever sleeps waiting for it there.
class DbState {
 public:
  DbState() = default;
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (state_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) state_->poisoned_ = true;
    }

    // The connection slot: empty, or the current connection.
    Connection& slot() { return state_->connection_; }

   private:
    friend class DbState;
    explicit Guard(DbState& state) : state_(&state), lock_(state.mu_), exceptions_(std::uncaught_exceptions()) {}

    DbState* state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Takes the lock. When it is poisoned, releases it again and fails with the
  // poisoned text.
  std::expected<Guard, std::string> lock();

 private:
  std::mutex mu_;
  bool poisoned_ = false;  // guarded by mu_
  Connection connection_;  // guarded by mu_
};

}  // namespace vorn::db
