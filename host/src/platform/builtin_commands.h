// Port: the built-in commands that act on the window and its web view. The
// window layer implements them; the access check has already passed.
#pragma once

#include <string_view>

namespace vorn {
struct Call;
}

namespace vorn::platform {

class BuiltinCommands {
 public:
  virtual ~BuiltinCommands() = default;
  // Serves "{group}|{command}" and answers the call, or returns false without
  // answering when this layer has no such command. Called on the thread that
  // delivers calls.
  virtual bool run(std::string_view command, Call& call) = 0;
};

}  // namespace vorn::platform
