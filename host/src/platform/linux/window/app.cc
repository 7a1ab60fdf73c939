#include "platform/linux/window/app.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/bridge_protocol.h"
#include "platform/linux/window/app_state.h"

namespace vorn::window {

Builder& Builder::plugin(Plugin p) {
  plugins_.push_back(std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = handler;
  return *this;
}

std::expected<App, std::string> Builder::build(GeneratedContext context) && {
  if (context.site == nullptr) return std::unexpected("the generated context carries no site");
  if (context.config.windows.size() != 1 || context.config.windows.front().label != "main") {
    return std::unexpected("the configuration must declare exactly one window, labelled \"main\"");
  }
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (plugins_[i].name == plugins_[j].name) return std::unexpected("plugin " + plugins_[i].name + " added twice");
    }
  }
  auto state = std::make_unique<App::State>(std::move(context));
  state->plugins = std::move(plugins_);
  state->managed = std::move(managed_);
  for (auto& m : state->managed) m.attach(state->host);
  state->handler = handler_;
  try {
    state->invoke_key = platform::make_invoke_key(*state->host.random);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return App(std::move(state));
}

App::App(std::unique_ptr<State> state) : state_(std::move(state)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

std::string App::run() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    return "Failed to setup app: cannot open display: " + std::string(display ? display : "");
  }
  if (auto opened = open_main_window(*state_); !opened) return "Failed to setup app: " + opened.error();
  gtk_main();
  // The window has closed. The process ends here: tasks in flight are
  // abandoned and nothing of the host's own runs (no destructors, no pools
  // drained), as a connection or a job in progress must not hold it open.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace vorn::window
