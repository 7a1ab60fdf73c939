// The built-in commands that read the window `main` and its web view, and the
// one that toggles the window between maximised and normal size.
//
// Replies are plain JSON: sizes {"width","height"} and positions {"x","y"} in
// physical (device) pixels, monitors {"name","size","position","scaleFactor"},
// flags as booleans, the title as a string, the theme "light" or "dark".
// Commands that take a `label` answer for "main" (the default when absent);
// another label fails with "window not found" or "webview not found".
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "platform/builtin_commands.h"

namespace vorn::window {

class WindowCommands final : public platform::BuiltinCommands {
 public:
  WindowCommands() = default;
  WindowCommands(const WindowCommands&) = delete;
  WindowCommands& operator=(const WindowCommands&) = delete;

  // The window and its web view, once they exist. Main thread. Before this,
  // every command is absent.
  void attach(GtkWindow* window, GtkWidget* view);

  // Main thread only, like every GTK call: the bridge delivers calls there.
  bool run(std::string_view command, Call& call) override;

 private:
  GtkWindow* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

}  // namespace vorn::window
