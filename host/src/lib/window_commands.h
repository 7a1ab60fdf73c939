// The built-in commands that read the window `main` and its web view, and the
// one that toggles the window between maximised and normal size, answered
// from the window port's plain values.
//
// Replies are plain JSON: sizes {"width","height"} and positions {"x","y"} in
// physical (device) pixels, monitors {"name","size","position","scaleFactor"},
// flags as booleans, the title as a string, the theme "light" or "dark".
// Commands that take a `label` answer for "main" (the default when absent);
// another label fails with "window not found" or "webview not found".
#pragma once

#include <string_view>

#include "lib/builtin_commands.h"
#include "platform/window.h"

namespace vorn {

class WindowCommands final : public BuiltinCommands {
 public:
  explicit WindowCommands(platform::Window& window) : window_(window) {}
  WindowCommands(const WindowCommands&) = delete;
  WindowCommands& operator=(const WindowCommands&) = delete;

  // On the window's thread, like every question to the window: the bridge
  // delivers calls there. While the window does not exist every command
  // fails with "window not found" ("webview not found" for the web view's).
  bool run(std::string_view command, Call& call) override;

 private:
  platform::Window& window_;
};

}  // namespace vorn
