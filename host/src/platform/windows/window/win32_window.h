// The window port on Win32 + WebView2: the window `main` with one web view
// filling its content area, the page origin and the command bridge served
// through the web view's request interception, and the window's questions
// answered from Win32. The process is per-monitor DPI aware, so sizes are in
// device pixels and the logical sizes of the settings scale with the monitor.
#pragma once

#include <windows.h>

#include <filesystem>

#include "platform/window.h"
#include "platform/windows/window/webview.h"

namespace vorn::platform::win32 {

class Win32WebWindow final : public Window {
 public:
  // Makes the process per-monitor DPI aware at once: the window icon of the
  // context is loaded at the system's icon size before the window opens, and
  // that size must already be the aware one.
  Win32WebWindow();
  Win32WebWindow(const Win32WebWindow&) = delete;
  Win32WebWindow& operator=(const Win32WebWindow&) = delete;

  std::expected<void, std::string> connect() override;
  std::expected<void, std::string> open(const WindowSetup& setup, WindowEvents& events) override;
  void run() override;

  bool exists() const override;
  Size inner_size() const override;
  Position inner_position() const override;
  Size outer_size() const override;
  Position outer_position() const override;
  double scale_factor() const override;
  std::string title() const override;
  Theme theme() const override;
  WindowState state() const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> current_monitor() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::expected<Position, std::string> cursor_position() const override;
  Position webview_position() const override;
  Size webview_size() const override;
  void toggle_maximize() override;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
  UINT dpi() const;
  // The outer size for a content area of `width` x `height` logical pixels
  // at the window's DPI.
  SIZE outer_for(double width, double height) const;
  void set_icons(const Icon* icon);

  HWND hwnd_ = nullptr;
  const WindowSettings* settings_ = nullptr;
  WebView webview_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
};

}  // namespace vorn::platform::win32
