#include "lib/window_commands.h"

#include <gtest/gtest.h>

#include "call/call.h"
#include "fake_window.h"

namespace vorn {
namespace {

// Runs one built-in command (without its "plugin:" prefix) and returns
// "ok <json>", "err <json>" or "absent".
std::string run(WindowCommands& commands, std::string_view command, std::string body = "{}") {
  std::string out = "unanswered";
  Call call;
  call.body = std::move(body);
  call.reply = Responder([&out](Reply r) { out = (r.ok ? "ok " : "err ") + r.json; });
  if (!commands.run(command, call)) return "absent";
  return out;
}

platform::Monitor monitor(const char* name, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, double s) {
  return platform::Monitor{name ? std::optional<std::string>(name) : std::nullopt, {w, h}, {x, y}, s};
}

struct Fixture {
  Fixture() {
    window.open_now = true;
    window.inner = {2560, 1600};
    window.outer = {2564, 1660};
    window.inner_at = {102, 158};
    window.outer_at = {100, 100};
    window.view = {2560, 1600};
    window.view_at = {0, 0};
    window.scale = 2;
    window.window_title = "Kestrune \"POS\"";
    window.window_theme = platform::Theme::kDark;
    window.flags.maximized = true;
    window.flags.resizable = true;
    window.all_monitors = {monitor("DP-1", 0, 0, 3840, 2160, 2), monitor(nullptr, 3840, 0, 1920, 1080, 1)};
    window.current = window.all_monitors[0];
    window.primary = window.all_monitors[1];
    window.cursor = platform::Position{-5, 7};
  }
  testing::FakeWindow window;
  WindowCommands commands{window};
};

TEST(WindowCommands, RepliesAreThePortsValuesAsJson) {
  Fixture f;
  const std::string dp1 = R"({"name":"DP-1","size":{"width":3840,"height":2160},"position":{"x":0,"y":0},"scaleFactor":2.0})";
  const std::string second =
      R"({"name":null,"size":{"width":1920,"height":1080},"position":{"x":3840,"y":0},"scaleFactor":1.0})";
  const std::pair<std::string_view, std::string> cases[] = {
      {"window|inner_size", R"(ok {"width":2560,"height":1600})"},
      {"window|outer_size", R"(ok {"width":2564,"height":1660})"},
      {"window|inner_position", R"(ok {"x":102,"y":158})"},
      {"window|outer_position", R"(ok {"x":100,"y":100})"},
      {"window|scale_factor", "ok 2.0"},
      {"window|title", R"(ok "Kestrune \"POS\"")"},
      {"window|theme", R"(ok "dark")"},
      {"window|is_maximized", "ok true"},
      {"window|is_minimized", "ok false"},
      {"window|is_resizable", "ok true"},
      {"window|is_always_on_top", "ok false"},
      {"window|available_monitors", "ok [" + dp1 + "," + second + "]"},
      {"window|current_monitor", "ok " + dp1},
      {"window|primary_monitor", "ok " + second},
      {"window|cursor_position", R"(ok {"x":-5,"y":7})"},
      {"window|get_all_windows", R"(ok ["main"])"},
      {"webview|get_all_webviews", R"(ok [{"label":"main","windowLabel":"main"}])"},
      {"webview|webview_position", R"(ok {"x":0,"y":0})"},
      {"webview|webview_size", R"(ok {"width":2560,"height":1600})"},
      {"window|internal_toggle_maximize", "ok null"},
      {"window|close", "absent"},
      {"window|activity_name", "absent"},
  };
  for (const auto& [command, want] : cases) EXPECT_EQ(run(f.commands, command), want) << command;
  EXPECT_EQ(f.window.calls, std::vector<std::string>{"toggle_maximize"});

  f.window.current.reset();
  f.window.cursor = std::unexpected(std::string("no pointer device"));
  EXPECT_EQ(run(f.commands, "window|current_monitor"), "ok null");
  EXPECT_EQ(run(f.commands, "window|cursor_position"), R"(err "no pointer device")");
}

TEST(WindowCommands, LabelsNameOnlyMain) {
  Fixture f;
  const std::tuple<std::string_view, std::string, std::string> cases[] = {
      {"window|is_maximized", R"({"label":"main"})", "ok true"},
      {"window|is_maximized", R"({"label":null})", "ok true"},
      {"window|is_maximized", R"({"label":"Main"})", R"(err "window not found")"},
      {"webview|webview_size", R"({"label":"other"})", R"(err "webview not found")"},
      {"window|is_maximized", R"({"label":5})",
       R"(err "invalid args `label` for command `plugin:window|`: invalid type: integer `5`, expected a string")"},
      // Commands about no particular window take no label.
      {"window|get_all_windows", R"({"label":"other"})", R"(ok ["main"])"},
  };
  for (const auto& [command, body, want] : cases) EXPECT_EQ(run(f.commands, command, body), want) << command << body;
}

TEST(WindowCommands, NoWindowMeansNotFound) {
  Fixture f;
  f.window.open_now = false;
  EXPECT_EQ(run(f.commands, "window|inner_size"), R"(err "window not found")");
  EXPECT_EQ(run(f.commands, "window|available_monitors"), R"(err "window not found")");
  EXPECT_EQ(run(f.commands, "webview|webview_position"), R"(err "webview not found")");
  EXPECT_EQ(run(f.commands, "window|internal_toggle_maximize"), R"(err "window not found")");
  EXPECT_TRUE(f.window.calls.empty());
}

TEST(WindowCommands, MonitorFromPointTakesTheFirstMonitorHoldingIt) {
  Fixture f;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"x":0,"y":0})", "DP-1"},
      {R"({"x":3839.5,"y":2159})", "DP-1"},
      {R"({"x":3840,"y":0})", "null"},  // the second monitor, which has no name
      {R"({"x":5759,"y":1079})", "null"},
      {R"({"x":5760,"y":0})", "none"},
      {R"({"x":-1,"y":0})", "none"},
      {R"({"x":4000,"y":1080})", "none"},
  };
  for (const auto& [body, want] : cases) {
    const std::string got = run(f.commands, "window|monitor_from_point", body);
    if (want == "none") {
      EXPECT_EQ(got, "ok null") << body;
    } else {
      EXPECT_NE(got.find(R"({"name":)" + (want == "null" ? want : "\"" + want + "\"")), std::string::npos) << body << got;
    }
  }
  EXPECT_EQ(run(f.commands, "window|monitor_from_point", R"({"x":"1","y":0})"),
            R"(err "invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: string \"1\", expected f64")");
  EXPECT_EQ(run(f.commands, "window|monitor_from_point", R"({"x":1})"),
            R"(err "invalid args `y` for command `plugin:window|monitor_from_point`: command plugin:window|monitor_from_point missing required key y")");
}

}  // namespace
}  // namespace vorn
