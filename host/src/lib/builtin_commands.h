// The built-in commands that act on the window and its web view, as the
// router reaches them once the access check has passed. WindowCommands
// serves them over the window port; a program without a window has none.
#pragma once

#include <string_view>

namespace vorn {

struct Call;

class BuiltinCommands {
 public:
  virtual ~BuiltinCommands() = default;
  // Serves "{group}|{command}" and answers the call, or returns false without
  // answering when this layer has no such command. Called on the thread that
  // delivers calls.
  virtual bool run(std::string_view command, Call& call) = 0;
};

}  // namespace vorn
