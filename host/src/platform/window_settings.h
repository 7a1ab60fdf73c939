// How the window is made and shown, as the fixed configuration gives it to
// the window port: the window's settings and its icon image. Plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn {

struct WindowSettings {
  std::string_view label = "main";
  bool create = true;
  std::string_view url = "index.html";
  std::string_view title = "Kestrune";
  double width = 1280, height = 800;
  std::optional<double> min_width = 1024, min_height = 640;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true, focusable = true, visible = true, decorations = true, shadow = true;
  bool transparent = false, always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false, content_protected = false, visible_on_all_workspaces = false;
  bool drag_drop_enabled = true, incognito = false, zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false, use_https_scheme = false, autofill = true;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top-down rows
};

}  // namespace vorn
