#include "db/commands.h"

#include "call/args.h"
#include "db/execute_sql.h"
#include "db/open_database.h"
#include "db/transactions.h"

namespace vorn::db {

namespace {

void answer_null(Responder& reply, const std::expected<void, std::string>& r) {
  if (r) {
    reply.ok("null");
  } else {
    reply.fail(r.error());
  }
}

void answer_status(Responder& reply, const std::expected<PragmaStatus, std::string>& r) {
  if (!r) {
    reply.fail(r.error());
    return;
  }
  std::string out;
  write_pragma_status(*r, out);
  reply.ok(std::move(out));
}

}  // namespace

void db_open_command(const AppData& app_data, TaskRuntime& runtime, DbState& db, Call& call) {
  auto args = read_args(call, "db_open", Arg<std::string>{"dbName", json::read_string});
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  auto fresh = open_connection(app_data, std::get<0>(*args));
  if (!fresh) {
    call.reply.fail(fresh.error());
    return;
  }
  // The swap waits its turn on the serial lane with the other database
  // calls; until then this call holds no thread.
  runtime.spawn_serial([&db, reply = std::move(call.reply), fresh = std::move(*fresh)]() mutable {
    answer_status(reply, install_connection(db, std::move(fresh)));
  });
}

void db_pragma_status_command(DbState& db, Call& call) { answer_status(call.reply, pragma_status(db)); }

void db_execute_command(DbState& db, Call& call) {
  auto args = read_args(call, "db_execute", Arg<std::string>{"sql", json::read_string},
                        Arg<std::vector<SqlValue>>{"params", read_params});
  if (!args) {
    call.reply.fail(args.error());
    return;
  }
  auto result = execute_sql(db, std::get<0>(*args), std::get<1>(*args));
  if (!result) {
    call.reply.fail(result.error());
    return;
  }
  std::string out;
  write_execute_result(*result, out);
  call.reply.ok(std::move(out));
}

void db_begin_command(DbState& db, Call& call) { answer_null(call.reply, begin_transaction(db)); }

void db_commit_command(DbState& db, Call& call) { answer_null(call.reply, commit_transaction(db)); }

void db_rollback_command(DbState& db, Call& call) { answer_null(call.reply, rollback_transaction(db)); }

void db_close_command(DbState& db, Call& call) { answer_null(call.reply, close_database(db)); }

}  // namespace vorn::db
