// What the built application holds; shared by the window sources only.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/ports.h"
#include "platform/linux/window/app.h"
#include "platform/linux/window/window_commands.h"
#include "support/runtime.h"

namespace vorn::window {

struct App::State {
  explicit State(GeneratedContext c) : context(std::move(c)), host(platform::make_host(context, runtime, ports)) {
    host.builtins = &window_commands;
  }

  GeneratedContext context;
  TaskRuntime runtime;
  platform::LinuxPorts ports;
  // Declared before the host, which points at it.
  WindowCommands window_commands;
  Host host;
  std::vector<Plugin> plugins;
  std::vector<Builder::Managed> managed;
  InvokeHandler handler = nullptr;
  // The per-process key that the bridge script carries in every call.
  std::string invoke_key;
};

// Creates the window `main` with its web view, its page and bridge schemes
// and its scripts, and starts loading the start page. Main thread, after GTK
// is initialised. The error is the cause.
std::expected<void, std::string> open_main_window(App::State& state);

}  // namespace vorn::window
