#include "lib/window_commands.h"

#include <expected>
#include <optional>
#include <string>

#include "call/args.h"
#include "support/json.h"

namespace vorn {

namespace {

using platform::Window;

constexpr std::string_view kMain = "main";

using Result = std::expected<std::string, std::string>;

void write_size(json::Writer& w, platform::Size s) {
  w.begin_object().key("width").number(s.width).key("height").number(s.height).end_object();
}

void write_position(json::Writer& w, platform::Position p) {
  w.begin_object().key("x").number(p.x).key("y").number(p.y).end_object();
}

std::string size_json(platform::Size s) {
  std::string out;
  json::Writer w(out);
  write_size(w, s);
  return out;
}

std::string position_json(platform::Position p) {
  std::string out;
  json::Writer w(out);
  write_position(w, p);
  return out;
}

std::string bool_json(bool b) { return b ? "true" : "false"; }

void write_monitor(json::Writer& w, const platform::Monitor& m) {
  w.begin_object().key("name");
  if (m.name) {
    w.string(*m.name);
  } else {
    w.null();
  }
  w.key("size");
  write_size(w, m.size);
  w.key("position");
  write_position(w, m.position);
  w.key("scaleFactor").number(m.scale_factor);
  w.end_object();
}

std::string monitor_json(const std::optional<platform::Monitor>& m) {
  if (!m) return "null";
  std::string out;
  json::Writer w(out);
  write_monitor(w, *m);
  return out;
}

Result inner_size(Window& w, Call&) { return size_json(w.inner_size()); }
Result outer_size(Window& w, Call&) { return size_json(w.outer_size()); }
Result inner_position(Window& w, Call&) { return position_json(w.inner_position()); }
Result outer_position(Window& w, Call&) { return position_json(w.outer_position()); }

Result scale_factor(Window& w, Call&) {
  std::string out;
  json::append_double(out, w.scale_factor());
  return out;
}

Result title(Window& w, Call&) {
  std::string out;
  json::append_string(out, w.title());
  return out;
}

Result theme(Window& w, Call&) { return w.theme() == platform::Theme::kDark ? "\"dark\"" : "\"light\""; }

// One of the window's flags.
template <bool platform::WindowState::*flag>
Result state_flag(Window& w, Call&) {
  return bool_json(w.state().*flag);
}

Result available_monitors(Window& w, Call&) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const auto& m : w.monitors()) write_monitor(writer, m);
  writer.end_array();
  return out;
}

Result current_monitor(Window& w, Call&) { return monitor_json(w.current_monitor()); }
Result primary_monitor(Window& w, Call&) { return monitor_json(w.primary_monitor()); }

json::Read<double> read_f64(json::value& v) {
  simdjson::ondemand::json_type type;
  if (auto e = v.type().get(type)) return std::unexpected(json::parse_error(e));
  if (type != simdjson::ondemand::json_type::number) return std::unexpected(json::mismatch(v, "f64"));
  auto n = json::read_number(v);
  if (!n) return std::unexpected(n.error());
  switch (n->kind) {
    case json::Number::Kind::kSigned:
      return static_cast<double>(n->i);
    case json::Number::Kind::kUnsigned:
      return static_cast<double>(n->u);
    case json::Number::Kind::kDouble:
      break;
  }
  return n->d;
}

// The first monitor that holds the point (physical pixels), or null when
// none does.
Result monitor_from_point(Window& w, Call& call) {
  auto args = read_args(call, "plugin:window|monitor_from_point", Arg<double>{"x", read_f64}, Arg<double>{"y", read_f64});
  if (!args) return std::unexpected(args.error());
  auto [x, y] = *args;
  for (const auto& m : w.monitors()) {
    const auto left = static_cast<double>(m.position.x), top = static_cast<double>(m.position.y);
    if (x >= left && x < left + static_cast<double>(m.size.width) && y >= top &&
        y < top + static_cast<double>(m.size.height)) {
      return monitor_json(m);
    }
  }
  return "null";
}

Result cursor_position(Window& w, Call&) {
  auto p = w.cursor_position();
  if (!p) return std::unexpected(p.error());
  return position_json(*p);
}

Result get_all_windows(Window&, Call&) { return "[\"main\"]"; }

Result get_all_webviews(Window&, Call&) { return R"([{"label":"main","windowLabel":"main"}])"; }

Result webview_position(Window& w, Call&) { return position_json(w.webview_position()); }
Result webview_size(Window& w, Call&) { return size_json(w.webview_size()); }

Result internal_toggle_maximize(Window& w, Call&) {
  w.toggle_maximize();
  return "null";
}

enum class Labelled { kWindow, kWebview, kNone };

struct Entry {
  std::string_view name;
  Labelled label;
  Result (*run)(Window&, Call&);
};

constexpr Entry kEntries[] = {
    {"window|inner_size", Labelled::kWindow, inner_size},
    {"window|outer_size", Labelled::kWindow, outer_size},
    {"window|inner_position", Labelled::kWindow, inner_position},
    {"window|outer_position", Labelled::kWindow, outer_position},
    {"window|scale_factor", Labelled::kWindow, scale_factor},
    {"window|title", Labelled::kWindow, title},
    {"window|theme", Labelled::kWindow, theme},
    {"window|is_maximized", Labelled::kWindow, state_flag<&platform::WindowState::maximized>},
    {"window|is_minimized", Labelled::kWindow, state_flag<&platform::WindowState::minimized>},
    {"window|is_fullscreen", Labelled::kWindow, state_flag<&platform::WindowState::fullscreen>},
    {"window|is_focused", Labelled::kWindow, state_flag<&platform::WindowState::focused>},
    {"window|is_visible", Labelled::kWindow, state_flag<&platform::WindowState::visible>},
    {"window|is_decorated", Labelled::kWindow, state_flag<&platform::WindowState::decorated>},
    {"window|is_resizable", Labelled::kWindow, state_flag<&platform::WindowState::resizable>},
    {"window|is_maximizable", Labelled::kWindow, state_flag<&platform::WindowState::maximizable>},
    {"window|is_minimizable", Labelled::kWindow, state_flag<&platform::WindowState::minimizable>},
    {"window|is_closable", Labelled::kWindow, state_flag<&platform::WindowState::closable>},
    {"window|is_enabled", Labelled::kWindow, state_flag<&platform::WindowState::enabled>},
    {"window|is_always_on_top", Labelled::kWindow, state_flag<&platform::WindowState::always_on_top>},
    {"window|internal_toggle_maximize", Labelled::kWindow, internal_toggle_maximize},
    {"window|available_monitors", Labelled::kNone, available_monitors},
    {"window|current_monitor", Labelled::kWindow, current_monitor},
    {"window|primary_monitor", Labelled::kNone, primary_monitor},
    {"window|monitor_from_point", Labelled::kNone, monitor_from_point},
    {"window|cursor_position", Labelled::kNone, cursor_position},
    {"window|get_all_windows", Labelled::kNone, get_all_windows},
    {"webview|get_all_webviews", Labelled::kNone, get_all_webviews},
    {"webview|webview_position", Labelled::kWebview, webview_position},
    {"webview|webview_size", Labelled::kWebview, webview_size},
};

// The optional `label` names the window or web view; only "main" exists.
std::optional<std::string> label_failure(Call& call, Labelled kind) {
  if (kind == Labelled::kNone) return std::nullopt;
  const std::string name = "plugin:" + std::string(kind == Labelled::kWindow ? "window|" : "webview|");
  auto args = read_args(call, name, Arg<std::optional<std::string>>{"label", json::read_optional_string, true});
  if (!args) return args.error();
  const auto& [label] = *args;
  if (label && *label != kMain) return kind == Labelled::kWindow ? "window not found" : "webview not found";
  return std::nullopt;
}

}  // namespace

bool WindowCommands::run(std::string_view command, Call& call) {
  const Entry* entry = nullptr;
  for (const Entry& e : kEntries) {
    if (e.name == command) entry = &e;
  }
  if (entry == nullptr) return false;
  if (!window_.exists()) {
    call.reply.fail(entry->label == Labelled::kWebview ? "webview not found" : "window not found");
    return true;
  }
  if (auto failure = label_failure(call, entry->label)) {
    call.reply.fail(*failure);
    return true;
  }
  Result result = entry->run(window_, call);
  if (result) {
    call.reply.ok(std::move(*result));
  } else {
    call.reply.fail(result.error());
  }
  return true;
}

}  // namespace vorn
