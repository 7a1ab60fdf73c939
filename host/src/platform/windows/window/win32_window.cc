#include "platform/windows/window/win32_window.h"

#include "platform/os_error.h"
#include "platform/windows/wide.h"
#include "platform/windows/window/ui_thread.h"
#include "support/fatal.h"

namespace vorn::platform::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"VornMainWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;
// The resource number of the program's icon group.
constexpr WORD kIconResource = 32512;

int scaled(double logical, UINT dpi) { return static_cast<int>(logical * dpi / 96.0 + 0.5); }

// An icon made from a top-down RGBA image.
HICON icon_from_rgba(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = static_cast<LONG>(icon.width);
  h.bV5Height = -static_cast<LONG>(icon.height);
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i];
    out[i + 3] = icon.rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON result = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return result;
}

void enable_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  auto set = user ? reinterpret_cast<SetContext>(
                        reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")))
                  : nullptr;
  if (set == nullptr || !set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
}

}  // namespace

Win32WebWindow::Win32WebWindow() { enable_dpi_awareness(); }

std::expected<void, std::string> Win32WebWindow::connect() {
  // WebView2 is a COM component that wants a single-threaded apartment on
  // the window's thread.
  if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) {
    return std::unexpected("COM could not be initialised: " + hresult_text(hr));
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the standard arrow
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  if (RegisterClassExW(&wc) == 0) {
    return std::unexpected("the window class could not be registered: " + os_error_text(last_os_error()));
  }
  return {};
}

std::expected<void, std::string> Win32WebWindow::open(const WindowSetup& setup, WindowEvents& events) {
  settings_ = &setup.settings;
  const WindowSettings& s = setup.settings;
  // Created hidden: nothing shows until the web view is in place, so a
  // failure to make it leaves nothing on the screen.
  hwnd_ = CreateWindowExW(kExStyle, kWindowClass, widen(s.title).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) return std::unexpected("the window could not be created: " + os_error_text(last_os_error()));

  // The size is known in device pixels only once the window has a monitor.
  const SIZE outer = outer_for(s.width, s.height);
  RECT place{};
  GetWindowRect(hwnd_, &place);
  int x = place.left, y = place.top;
  if (s.x && s.y) {
    x = scaled(*s.x, dpi());
    y = scaled(*s.y, dpi());
  } else if (s.center) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi);
    x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - outer.cx) / 2;
    y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - outer.cy) / 2;
  }
  SetWindowPos(hwnd_, nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  set_icons(setup.icon);

  if (auto made = webview_.create(hwnd_, setup, events, setup.data_folder); !made) {
    DestroyWindow(hwnd_);
    return std::unexpected(made.error());
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  webview_.fit(client);
  if (s.visible) {
    ShowWindow(hwnd_, s.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    if (s.focus) {
      SetForegroundWindow(hwnd_);
      webview_.focus();
    }
  }
  return {};
}

void Win32WebWindow::run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool Win32WebWindow::exists() const { return hwnd_ != nullptr && webview_.exists(); }

UINT Win32WebWindow::dpi() const {
  const UINT d = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
  return d ? d : 96;
}

SIZE Win32WebWindow::outer_for(double width, double height) const {
  const UINT d = dpi();
  RECT r{0, 0, scaled(width, d), scaled(height, d)};
  AdjustWindowRectExForDpi(&r, kStyle, FALSE, kExStyle, d);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void Win32WebWindow::set_icons(const Icon* icon) {
  if (icon == nullptr) return;  // the icon failed to load: the window has none of its own
  big_icon_ = icon_from_rgba(*icon);
  // The small icon comes from the same resource at the system's small size,
  // rather than shrinking the large image.
  small_icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                              LR_DEFAULTCOLOR));
  if (big_icon_) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
  HICON small = small_icon_ ? small_icon_ : big_icon_;
  if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// Every message of the window, the posted jobs among them, is handled inside
// the guard: an exception must not unwind into the system's message dispatch.
LRESULT CALLBACK Win32WebWindow::window_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  return guard_callback([&] {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32WebWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(hwnd, message, wp, lp) : DefWindowProcW(hwnd, message, wp, lp);
  });
}

LRESULT Win32WebWindow::handle(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case kRunJob:
      run_posted_job(lp);
      return 0;
    case WM_SIZE: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      webview_.fit(client);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      if (settings_ != nullptr && (settings_->min_width || settings_->min_height)) {
        const SIZE min = outer_for(settings_->min_width.value_or(0), settings_->min_height.value_or(0));
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        if (settings_->min_width) info->ptMinTrackSize.x = min.cx;
        if (settings_->min_height) info->ptMinTrackSize.y = min.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) webview_.focus();
      break;
    case WM_DESTROY:
      // Closing the only window ends the loop, and with it the process.
      PostQuitMessage(0);
      hwnd_ = nullptr;
      return 0;
  }
  return DefWindowProcW(hwnd, message, wp, lp);
}

}  // namespace vorn::platform::win32
