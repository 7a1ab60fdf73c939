#include "db/transactions.h"

#include <string_view>

namespace vorn::db {

namespace {

std::expected<void, std::string> run_statement(DbState& state, std::string_view sql) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(guard.error());
  if (!guard->slot()) return std::unexpected(std::string(kNotOpen));
  return execute_batch(guard->slot().get(), sql);
}

}  // namespace

std::expected<void, std::string> begin_transaction(DbState& state) { return run_statement(state, "BEGIN IMMEDIATE"); }

std::expected<void, std::string> commit_transaction(DbState& state) { return run_statement(state, "COMMIT"); }

std::expected<void, std::string> rollback_transaction(DbState& state) { return run_statement(state, "ROLLBACK"); }

std::expected<void, std::string> close_database(DbState& state) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(guard.error());
  guard->slot().reset();
  return {};
}

}  // namespace vorn::db
