#include "lib/app.h"

#include <cstdio>
#include <variant>

#include "lib/bridge_protocol.h"
#include "lib/outside_requests.h"
#include "lib/page_requests.h"
#include "lib/window_commands.h"
#include "site/page_protocol.h"
#include "support/runtime.h"

namespace vorn {

// What the built application holds. It serves the window's requests: page
// requests on a page worker, bridge calls through the router.
struct App::State final : platform::WindowEvents {
  State(GeneratedContext c, const platform::Ports& ports, std::unique_ptr<platform::Window> w)
      : context(std::move(c)), window(std::move(w)), window_commands(*window), host{.context = context, .runtime = runtime, .ports = ports} {
    host.builtins = &window_commands;
  }

  void page_request(std::string address, std::unique_ptr<platform::RequestAnswer> answer) override {
    serve_page_request(host, std::move(address), [answer = std::move(answer)](site::PageAnswer a) {
      answer->respond(platform::Response{a.status, std::move(a.headers), std::move(a.body)});
    });
  }

  void bridge_request(platform::BridgeRequest request, std::unique_ptr<platform::RequestAnswer> answer) override {
    auto outcome = read_bridge_request(std::move(request), invoke_key);
    if (auto* preflight = std::get_if<Preflight>(&outcome)) {
      answer->respond(platform::Response{204, preflight_headers(preflight->origin), {}});
      return;
    }
    if (std::get_if<WrongKey>(&outcome) != nullptr) {
      // Not a call of the bridge script: dropped without a reply.
      std::fputs("ignored a command call without the bridge key\n", stderr);
      answer->refuse("no reply");
      return;
    }
    Call call = std::move(std::get<Call>(outcome));
    call.reply = Responder([answer = std::move(answer), origin = call.origin](Reply reply) mutable {
      answer->respond(platform::Response{reply_status(reply.ok), reply_headers(origin), std::move(reply.json)});
    });
    deliver_call(host, std::move(call), handler);
  }

  void open_elsewhere(std::string address, std::string page) override {
    vorn::open_elsewhere(host, std::move(address), page);
  }

  std::optional<std::filesystem::path> download(std::string_view page, std::string_view proposed_name) override {
    return page_download_target(host, page, proposed_name);
  }

  GeneratedContext context;
  TaskRuntime runtime;
  std::unique_ptr<platform::Window> window;
  // Declared before the host, which points at it.
  WindowCommands window_commands;
  Host host;
  std::vector<Plugin> plugins;
  InvokeHandler handler = nullptr;
  // The per-process key that the bridge script carries in every call.
  std::string invoke_key;
};

Builder& Builder::plugin(Plugin p) {
  plugins_.push_back(std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = handler;
  return *this;
}

std::expected<App, std::string> Builder::build(GeneratedContext context, const platform::Ports& ports,
                                               std::unique_ptr<platform::Window> window) && {
  if (context.site == nullptr) return std::unexpected("the generated context carries no site");
  if (context.config.windows.size() != 1 || context.config.windows.front().label != "main") {
    return std::unexpected("the configuration must declare exactly one window, labelled \"main\"");
  }
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (plugins_[i].name == plugins_[j].name) return std::unexpected("plugin " + plugins_[i].name + " added twice");
    }
  }
  auto state = std::make_unique<App::State>(std::move(context), ports, std::move(window));
  state->plugins = std::move(plugins_);
  state->handler = handler_;
  auto key = make_invoke_key(state->host.ports.random);
  if (!key) return std::unexpected(std::move(key.error()));
  state->invoke_key = std::move(*key);
  return App(std::move(state));
}

App::App(std::unique_ptr<State> state) : state_(std::move(state)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

std::expected<void, std::string> App::run() {
  State& s = *state_;
  const auto fatal = [](std::string_view cause) { return std::unexpected("Failed to setup app: " + std::string(cause)); };
  if (auto connected = s.window->connect(); !connected) return fatal(connected.error());
  const WindowSettings& settings = s.context.config.windows.front();
  auto web_view_data = s.host.ports.folders.web_view_data(kIdentifier);
  if (!web_view_data) return fatal("no folder for the web view's data: " + web_view_data.error());

  platform::WindowSetup setup{.settings = settings,
                              .page_origin = kPageOrigin,
                              .bridge_origin = kBridgeOrigin,
                              .start_address = std::string(kPageOrigin) + "/" + std::string(settings.url),
                              .scripts = {bridge_script(s.invoke_key, kBridgeOrigin)},
                              .icon = s.context.default_window_icon ? &*s.context.default_window_icon : nullptr,
                              .data_folder = std::move(*web_view_data),
                              .identifier = kIdentifier};
  for (const Plugin& plugin : s.plugins) {
    if (!plugin.page_script.empty()) setup.scripts.push_back(plugin.page_script);
  }
  if (auto opened = s.window->open(setup, s); !opened) return fatal(opened.error());
  s.window->run();
  return {};
}

}  // namespace vorn
