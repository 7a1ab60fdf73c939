// The host's shared state: the fixed context, the task runtime, the platform
// ports and the services' own state. Built once by start-up (or by the replay
// tool, or a test with fakes) and never replaced. It belongs to the top
// layer: the router's table hands each command only the members it uses.
#pragma once

#include "db/db_state.h"
#include "lib/builtin_commands.h"
#include "lib/context.h"
#include "platform/ports.h"
#include "support/runtime.h"

namespace vorn {

struct Host {
  const GeneratedContext& context;
  TaskRuntime& runtime;
  platform::Ports ports;
  // The window's built-in commands; none in a program without a window (the
  // replay tool), where those commands are not found.
  BuiltinCommands* builtins = nullptr;
  db::DbState db{};
};

}  // namespace vorn
