// The command router: maps a command name to the task that serves it.
#pragma once

#include <string>
#include <string_view>

#include "call/call.h"
#include "lib/host.h"

namespace vorn {

// Serves one recognised call on a worker thread; must answer call.reply once.
using CommandTask = void (*)(Host& host, Call& call);

// Where a recognised command runs.
enum class Lane : unsigned char {
  kInline,  // answered on the calling thread before the router returns (app_info)
  kWorker,  // its own task on a worker thread
  kSerial,  // a task on the runtime's serial lane, in arrival order (the database)
};

struct Command {
  std::string_view name;
  CommandTask run;  // nullptr for kInline
  Lane lane;
};

// Recognises call.name by its length, then its bytes (exact, case-sensitive).
// Not recognised: returns false and leaves the call untouched, unanswered.
// `app_info` is answered before returning; any other command moves the call
// into one detached task on the runtime: the database commands on its serial
// lane, so that calls waiting for the database hold no thread, the others on
// the workers. Allocates nothing before a match.
// Runs on the thread that delivers calls and never blocks.
bool invoke_handler(Host& host, Call& call);

std::string command_not_found(std::string_view name);
std::string not_allowed_by_acl(std::string_view name);

// What every delivering layer does with a call: a built-in command
// ("plugin:" prefix) goes through the access check; a host command from any
// origin but the page origin is refused without reaching the router; a name
// the router does not recognise is answered "Command {name} not found".
void deliver_call(Host& host, Call call);

// A command handler as a window layer installs it: serves a call it
// recognises, or returns false without answering.
using InvokeHandler = bool (*)(Host& host, Call& call);

// deliver_call with the installed handler in place of the router; with none
// installed every host command is answered "Command {name} not found".
void deliver_call(Host& host, Call call, InvokeHandler handler);

}  // namespace vorn
