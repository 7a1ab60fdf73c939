#include "platform/linux/window/window_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <expected>
#include <optional>
#include <string>

#include "lib/args.h"
#include "support/json.h"

namespace vorn::window {

namespace {

constexpr std::string_view kMain = "main";

using Result = std::expected<std::string, std::string>;

struct Target {
  GtkWindow* window;
  GtkWidget* view;
  // Device pixels per logical pixel of the window.
  int scale;
};

std::string size_json(std::int64_t width, std::int64_t height) {
  std::string out;
  json::Writer(out).begin_object().key("width").number(width).key("height").number(height).end_object();
  return out;
}

std::string position_json(std::int64_t x, std::int64_t y) {
  std::string out;
  json::Writer(out).begin_object().key("x").number(x).key("y").number(y).end_object();
  return out;
}

std::string bool_json(bool b) { return b ? "true" : "false"; }

void write_monitor(json::Writer& w, GdkMonitor* monitor) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  const std::int64_t scale = gdk_monitor_get_scale_factor(monitor);
  w.begin_object().key("name");
  if (const char* model = gdk_monitor_get_model(monitor)) {
    w.string(model);
  } else {
    w.null();
  }
  w.key("size").raw(size_json(r.width * scale, r.height * scale));
  w.key("position").raw(position_json(r.x * scale, r.y * scale));
  w.key("scaleFactor").number(static_cast<double>(scale));
  w.end_object();
}

std::string monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return "null";
  std::string out;
  json::Writer w(out);
  write_monitor(w, monitor);
  return out;
}

GdkWindowState window_state(const Target& t) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(t.window));
  return gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// The area the window manager's frame takes, or the window itself when it has
// no frame (or is not shown yet). Logical pixels, root coordinates.
GdkRectangle frame(const Target& t) {
  GdkRectangle r{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(t.window))) {
    gdk_window_get_frame_extents(gdk, &r);
  } else {
    gtk_window_get_position(t.window, &r.x, &r.y);
    gtk_window_get_size(t.window, &r.width, &r.height);
  }
  return r;
}

Result inner_size(const Target& t, Call&) {
  int w = 0, h = 0;
  // Excludes decorations drawn by the program itself.
  gtk_window_get_size(t.window, &w, &h);
  return size_json(std::int64_t{w} * t.scale, std::int64_t{h} * t.scale);
}

Result outer_size(const Target& t, Call&) {
  GdkRectangle r = frame(t);
  return size_json(std::int64_t{r.width} * t.scale, std::int64_t{r.height} * t.scale);
}

Result inner_position(const Target& t, Call&) {
  int x = 0, y = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(t.window))) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(t.window, &x, &y);
  }
  return position_json(std::int64_t{x} * t.scale, std::int64_t{y} * t.scale);
}

Result outer_position(const Target& t, Call&) {
  GdkRectangle r = frame(t);
  return position_json(std::int64_t{r.x} * t.scale, std::int64_t{r.y} * t.scale);
}

Result scale_factor(const Target& t, Call&) {
  std::string out;
  json::append_double(out, static_cast<double>(t.scale));
  return out;
}

Result title(const Target& t, Call&) {
  std::string out;
  const char* text = gtk_window_get_title(t.window);
  json::append_string(out, text != nullptr ? text : "");
  return out;
}

bool ends_with_dark(std::string_view name) {
  constexpr std::string_view kDark = "-dark";
  if (name.size() < kDark.size()) return false;
  return std::equal(kDark.begin(), kDark.end(), name.end() - kDark.size(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The theme the window is drawn with: dark when the application asks for the
// dark variant or the GTK theme is a dark one ("Adwaita-dark", "Adwaita:dark").
Result theme(const Target& t, Call&) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(t.window));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  std::string_view theme_name = name != nullptr ? name : "";
  const bool dark = prefer_dark || ends_with_dark(theme_name) || theme_name.find(":dark") != std::string_view::npos;
  g_free(name);
  return dark ? "\"dark\"" : "\"light\"";
}

Result is_maximized(const Target& t, Call&) { return bool_json(gtk_window_is_maximized(t.window)); }
Result is_minimized(const Target& t, Call&) { return bool_json(window_state(t) & GDK_WINDOW_STATE_ICONIFIED); }
Result is_fullscreen(const Target& t, Call&) { return bool_json(window_state(t) & GDK_WINDOW_STATE_FULLSCREEN); }
Result is_focused(const Target& t, Call&) { return bool_json(gtk_window_has_toplevel_focus(t.window)); }
Result is_visible(const Target& t, Call&) { return bool_json(gtk_widget_get_visible(GTK_WIDGET(t.window))); }
Result is_decorated(const Target& t, Call&) { return bool_json(gtk_window_get_decorated(t.window)); }
Result is_resizable(const Target& t, Call&) { return bool_json(gtk_window_get_resizable(t.window)); }
// GTK has no separate maximise switch: a window can be maximised exactly when
// it can be resized.
Result is_maximizable(const Target& t, Call&) { return bool_json(gtk_window_get_resizable(t.window)); }
// Nor a minimise switch: every normal top-level window can be minimised.
Result is_minimizable(const Target&, Call&) { return bool_json(true); }
Result is_closable(const Target& t, Call&) { return bool_json(gtk_window_get_deletable(t.window)); }
Result is_enabled(const Target& t, Call&) { return bool_json(gtk_widget_get_sensitive(GTK_WIDGET(t.window))); }

// As the window manager reports it: a window asks to stay above others, but
// only a window manager that honours the request puts it there.
Result is_always_on_top(const Target& t, Call&) {
  return bool_json((window_state(t) & GDK_WINDOW_STATE_ABOVE) != 0);
}

Result available_monitors(const Target& t, Call&) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.window));
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) write_monitor(w, gdk_display_get_monitor(display, i));
  w.end_array();
  return out;
}

Result current_monitor(const Target& t, Call&) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(t.window));
  return monitor_json(gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
}

Result primary_monitor(const Target& t, Call&) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.window));
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // X servers without RandR output priorities name no primary monitor; the
  // first one is then the primary one.
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return monitor_json(primary);
}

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

// The monitor that holds the point (physical pixels), or null when none does.
Result monitor_from_point(const Target& t, Call& call) {
  auto args = read_args(call, "plugin:window|monitor_from_point", Arg<double>{"x", read_f64}, Arg<double>{"y", read_f64});
  if (!args) return std::unexpected(args.error());
  auto [x, y] = *args;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.window));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    const double s = gdk_monitor_get_scale_factor(monitor);
    if (x >= r.x * s && x < (r.x + r.width) * s && y >= r.y * s && y < (r.y + r.height) * s) return monitor_json(monitor);
  }
  return "null";
}

Result cursor_position(const Target& t, Call&) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::unexpected(std::string("no pointer device"));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(std::int64_t{x} * t.scale, std::int64_t{y} * t.scale);
}

Result get_all_windows(const Target&, Call&) { return "[\"main\"]"; }

Result get_all_webviews(const Target&, Call&) { return R"([{"label":"main","windowLabel":"main"}])"; }

// The web view's place inside the window's content area.
Result webview_position(const Target& t, Call&) {
  GtkAllocation a;
  gtk_widget_get_allocation(t.view, &a);
  return position_json(std::int64_t{a.x} * t.scale, std::int64_t{a.y} * t.scale);
}

Result webview_size(const Target& t, Call&) {
  GtkAllocation a;
  gtk_widget_get_allocation(t.view, &a);
  return size_json(std::int64_t{a.width} * t.scale, std::int64_t{a.height} * t.scale);
}

// The framework's toggle used by a title bar's double click: a window that
// cannot be resized stays as it is.
Result internal_toggle_maximize(const Target& t, Call&) {
  if (gtk_window_get_resizable(t.window)) {
    if (gtk_window_is_maximized(t.window)) {
      gtk_window_unmaximize(t.window);
    } else {
      gtk_window_maximize(t.window);
    }
  }
  return "null";
}

enum class Labelled { kWindow, kWebview, kNone };

struct Entry {
  std::string_view name;
  Labelled label;
  Result (*run)(const Target&, Call&);
};

constexpr Entry kEntries[] = {
    {"window|inner_size", Labelled::kWindow, inner_size},
    {"window|outer_size", Labelled::kWindow, outer_size},
    {"window|inner_position", Labelled::kWindow, inner_position},
    {"window|outer_position", Labelled::kWindow, outer_position},
    {"window|scale_factor", Labelled::kWindow, scale_factor},
    {"window|title", Labelled::kWindow, title},
    {"window|theme", Labelled::kWindow, theme},
    {"window|is_maximized", Labelled::kWindow, is_maximized},
    {"window|is_minimized", Labelled::kWindow, is_minimized},
    {"window|is_fullscreen", Labelled::kWindow, is_fullscreen},
    {"window|is_focused", Labelled::kWindow, is_focused},
    {"window|is_visible", Labelled::kWindow, is_visible},
    {"window|is_decorated", Labelled::kWindow, is_decorated},
    {"window|is_resizable", Labelled::kWindow, is_resizable},
    {"window|is_maximizable", Labelled::kWindow, is_maximizable},
    {"window|is_minimizable", Labelled::kWindow, is_minimizable},
    {"window|is_closable", Labelled::kWindow, is_closable},
    {"window|is_enabled", Labelled::kWindow, is_enabled},
    {"window|is_always_on_top", Labelled::kWindow, is_always_on_top},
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

void WindowCommands::attach(GtkWindow* window, GtkWidget* view) {
  window_ = window;
  view_ = view;
  // Cleared when GTK destroys them, so that a late call finds no window
  // rather than a freed one.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

bool WindowCommands::run(std::string_view command, Call& call) {
  const Entry* entry = nullptr;
  for (const Entry& e : kEntries) {
    if (e.name == command) entry = &e;
  }
  if (entry == nullptr) return false;
  if (window_ == nullptr || view_ == nullptr) {
    call.reply.fail(entry->label == Labelled::kWebview ? "webview not found" : "window not found");
    return true;
  }
  if (auto failure = label_failure(call, entry->label)) {
    call.reply.fail(*failure);
    return true;
  }
  const Target target{window_, view_, gtk_widget_get_scale_factor(GTK_WIDGET(window_))};
  Result result = entry->run(target, call);
  if (result) {
    call.reply.ok(std::move(*result));
  } else {
    call.reply.fail(result.error());
  }
  return true;
}

}  // namespace vorn::window
