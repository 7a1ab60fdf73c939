// Calls of built-in commands ("plugin:{group}|{command}"): the access check,
// then the link-opening command or the window layer's commands.
#pragma once

#include "call/call.h"
#include "lib/host.h"

namespace vorn {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// Checks the call against the access tables and serves it. A call that finds
// no grant is answered "Command {name} not allowed by ACL" and runs nothing;
// a granted command this host does not have is answered "Command {name} not
// found".
void deliver_builtin(Host& host, Call call);

}  // namespace vorn
