// The application builder, and the application that runs the event loop with
// the window `main` over the window port.
//
// The builder collects plugins and the command handler; built with the
// generated context, the ports and the window, the application owns them and
// the host, which holds the services' state (the database state among it),
// for the life of the process. Nothing here opens a display before run().
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "lib/context.h"
#include "lib/host.h"
#include "lib/router.h"
#include "platform/ports.h"
#include "platform/window.h"

namespace vorn {

// A plugin: a name, and a script placed into every page of the window before
// the page's own scripts (empty: none).
struct Plugin {
  std::string name;
  std::string page_script;
};

class App;

class Builder {
 public:
  // The default builder: no plugins, and a command handler that recognises
  // no command.
  Builder() = default;

  Builder& plugin(Plugin p);

  // Replaces the command handler.
  Builder& invoke_handler(InvokeHandler handler);

  // Builds the application around the context: the task runtime, the host
  // over the ports, and the window. Checks that the context carries a site
  // and declares exactly the window "main", and that no plugin is added
  // twice. The error says what failed.
  std::expected<App, std::string> build(GeneratedContext context, const platform::Ports& ports,
                                        std::unique_ptr<platform::Window> window) &&;

 private:
  std::vector<Plugin> plugins_;
  InvokeHandler handler_ = nullptr;
};

class App {
 public:
  struct State;
  explicit App(std::unique_ptr<State> state);
  App(App&&) noexcept;
  ~App();

  // Connects to the display, opens the window `main` with its web view from
  // the configuration, loads the start page and runs the event loop on the
  // calling thread, which must be the process's main thread. Returns when
  // the window has closed (the caller then ends the process), or at once when
  // the window cannot be set up, with the fatal text ("Failed to setup app:
  // ...").
  std::expected<void, std::string> run();

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vorn
