#include "lib/router.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "db/commands.h"
#include "lib/app_info.h"
#include "lib/builtin.h"
#include "print_commands/list_printers.h"
#include "print_commands/print_raw.h"
#include "savefile/save_download.h"
#include "smtp/send_email.h"
#include "smtp/settings_commands.h"

namespace vorn {

namespace {

// The application's own files, as the database and mail-settings commands
// reach them.
AppData app_data(Host& h) { return AppData{h.ports.folders, h.ports.app_files}; }

// The command table. Rows are sorted by name length, so that each length owns
// one contiguous run. Each row hands its service only the members of the host
// that the command uses.
constexpr Command kCommands[] = {
    // db_open opens its new connection on a worker, outside the database's
    // turn, and then takes the serial lane only to put it in place.
    {"db_open", [](Host& h, Call& c) { db::db_open_command(app_data(h), h.runtime, h.db, c); }, Lane::kWorker},
    {"app_info", nullptr, Lane::kInline},
    {"db_begin", [](Host& h, Call& c) { db::db_begin_command(h.db, c); }, Lane::kSerial},
    {"db_close", [](Host& h, Call& c) { db::db_close_command(h.db, c); }, Lane::kSerial},
    {"smtp_send", [](Host& h, Call& c) { smtp::smtp_send_task(h.runtime, app_data(h), h.ports.credentials, c); },
     Lane::kWorker},
    {"print_raw", [](Host& h, Call& c) { print::print_raw(h.runtime, h.ports.spooler, c); }, Lane::kWorker},
    {"db_commit", [](Host& h, Call& c) { db::db_commit_command(h.db, c); }, Lane::kSerial},
    {"db_execute", [](Host& h, Call& c) { db::db_execute_command(h.db, c); }, Lane::kSerial},
    {"smtp_status", [](Host& h, Call& c) { smtp::smtp_status_task(app_data(h), h.ports.credentials, c); },
     Lane::kWorker},
    {"db_rollback", [](Host& h, Call& c) { db::db_rollback_command(h.db, c); }, Lane::kSerial},
    {"save_download", [](Host& h, Call& c) { savefile::save_download(h.ports.folders, h.ports.save_files, c); },
     Lane::kWorker},
    {"smtp_save_config",
     [](Host& h, Call& c) { smtp::smtp_save_config_task(app_data(h), h.ports.credentials, c); }, Lane::kWorker},
    {"db_pragma_status", [](Host& h, Call& c) { db::db_pragma_status_command(h.db, c); }, Lane::kSerial},
    {"smtp_clear_config",
     [](Host& h, Call& c) { smtp::smtp_clear_config_task(app_data(h), h.ports.credentials, c); }, Lane::kWorker},
    {"print_list_printers", [](Host& h, Call& c) { print::print_list_printers(h.runtime, h.ports.printers, c); },
     Lane::kWorker},
};

constexpr std::size_t kMaxLength = 20;

struct LengthIndex {
  std::array<std::uint8_t, kMaxLength> first{};
  std::array<std::uint8_t, kMaxLength> count{};
};

consteval LengthIndex index_by_length() {
  LengthIndex index;
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    std::size_t len = kCommands[i].name.size();
    if (len >= kMaxLength) throw "command name too long";
    if (i > 0 && len < kCommands[i - 1].name.size()) throw "command table not sorted by length";
    if (index.count[len] == 0) index.first[len] = static_cast<std::uint8_t>(i);
    ++index.count[len];
  }
  return index;
}

constexpr LengthIndex kIndex = index_by_length();

const Command* match(std::string_view name) {
  if (name.size() >= kMaxLength) return nullptr;
  const std::size_t first = kIndex.first[name.size()];
  const std::size_t end = first + kIndex.count[name.size()];
  for (std::size_t i = first; i < end; ++i) {
    if (std::memcmp(kCommands[i].name.data(), name.data(), name.size()) == 0) return &kCommands[i];
  }
  return nullptr;
}

}  // namespace

bool invoke_handler(Host& host, Call& call) {
  const Command* command = match(call.name);
  if (command == nullptr) return false;
  if (command->lane == Lane::kInline) {
    std::string out;
    write_app_info(out);
    call.reply.ok(std::move(out));
    return true;
  }
  auto task = [&host, run = command->run, call = std::move(call)]() mutable { run(host, call); };
  if (command->lane == Lane::kSerial) {
    host.runtime.spawn_serial(std::move(task));
  } else {
    host.runtime.spawn(std::move(task));
  }
  return true;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_allowed_by_acl(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

void deliver_call(Host& host, Call call) { deliver_call(host, std::move(call), invoke_handler); }

void deliver_call(Host& host, Call call, InvokeHandler handler) {
  // Built-in commands never reach the router; the access tables decide.
  if (std::string_view(call.name).starts_with(kPluginPrefix)) {
    deliver_builtin(host, std::move(call));
    return;
  }
  if (call.origin != kPageOrigin) {
    call.reply.fail(not_allowed_by_acl(call.name));
    return;
  }
  if (handler == nullptr || !handler(host, call)) call.reply.fail(command_not_found(call.name));
}

}  // namespace vorn
