// The command router: maps a command name to the task that serves it.
#pragma once

#include <string>
#include <string_view>

#include "lib/call.h"
#include "lib/host.h"

namespace vorn {

// Serves one recognised call on a worker thread; must answer call.reply once.
using CommandTask = void (*)(Host& host, Call& call);

struct Command {
  std::string_view name;
  CommandTask run;  // nullptr: answered inline on the calling thread (app_info)
};

// Recognises call.name by its length, then its bytes (exact, case-sensitive).
// Not recognised: returns false and leaves the call untouched, unanswered.
// `app_info` is answered before returning; any other command moves the call
// into one detached task on the runtime. Allocates nothing before a match.
// Runs on the thread that delivers calls and never blocks.
bool invoke_handler(Host& host, Call& call);

std::string command_not_found(std::string_view name);
std::string not_allowed_by_acl(std::string_view name);

// What every delivering layer does with a call: a built-in command
// ("plugin:" prefix) goes through the access check; a host command from any
// origin but the page origin is refused without reaching the router; a name
// the router does not recognise is answered "Command {name} not found".
void deliver_call(Host& host, Call call);

}  // namespace vorn
