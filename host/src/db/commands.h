// The database commands as the router runs them: each reads its arguments,
// runs its body and answers the call once. All but db_open run on the
// runtime's serial lane; db_open opens on a worker and then puts its
// connection in place from that lane. Each takes only what it uses: the
// database state, and for db_open the application data (where the file lies)
// and the runtime (whose serial lane installs the new connection).
#pragma once

#include "call/app_data.h"
#include "call/call.h"
#include "db/db_state.h"
#include "support/runtime.h"

namespace vorn::db {

void db_open_command(const AppData& app_data, TaskRuntime& runtime, DbState& db, Call& call);
void db_pragma_status_command(DbState& db, Call& call);
void db_execute_command(DbState& db, Call& call);
void db_begin_command(DbState& db, Call& call);
void db_commit_command(DbState& db, Call& call);
void db_rollback_command(DbState& db, Call& call);
void db_close_command(DbState& db, Call& call);

}  // namespace vorn::db
