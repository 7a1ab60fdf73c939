#include "platform/windows/window_icon.h"

#include "platform/window_icon.h"

#include <windows.h>

#include <memory>

#include "platform/os_error.h"

namespace vorn::platform {

namespace {

struct IconCloser {
  void operator()(HICON h) const { DestroyIcon(h); }
};
struct BitmapCloser {
  void operator()(HBITMAP h) const {
    if (h != nullptr) DeleteObject(h);
  }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapCloser>;

struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
  }
};

std::unexpected<std::string> failed(std::string_view step) {
  return std::unexpected(std::string(step) + ": " + os_error_text(last_os_error()));
}

// Reads a bitmap as top-down 32-bit pixels of the given size.
bool read_pixels(HDC dc, HBITMAP bitmap, int width, int height, void* out) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out, &info, DIB_RGB_COLORS) == height;
}

}  // namespace

IconSize icon_load_size(int system_width, int system_height) {
  return {system_width > 0 ? system_width : 32, system_height > 0 ? system_height : 32};
}

std::vector<std::uint8_t> bgra_to_rgba(std::span<const std::uint8_t> bgra, std::span<const std::uint32_t> mask) {
  std::vector<std::uint8_t> rgba(bgra.size());
  bool has_alpha = false;
  for (std::size_t i = 3; i < bgra.size(); i += 4) has_alpha = has_alpha || bgra[i] != 0;
  for (std::size_t p = 0; p * 4 < bgra.size(); ++p) {
    const std::size_t i = p * 4;
    rgba[i] = bgra[i + 2];
    rgba[i + 1] = bgra[i + 1];
    rgba[i + 2] = bgra[i];
    if (has_alpha) {
      rgba[i + 3] = bgra[i + 3];
    } else {
      rgba[i + 3] = p < mask.size() && mask[p] != 0 ? 0 : 255;
    }
  }
  return rgba;
}

std::expected<Icon, std::string> load_icon_resource(IconSize size) {
  HANDLE loaded = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, size.width,
                             size.height, LR_DEFAULTCOLOR);
  if (loaded == nullptr) return failed("failed to load the icon resource");
  std::unique_ptr<std::remove_pointer_t<HICON>, IconCloser> icon(static_cast<HICON>(loaded));

  ICONINFO parts{};
  if (!GetIconInfo(icon.get(), &parts)) return failed("failed to read the icon");
  Bitmap color(parts.hbmColor), mask(parts.hbmMask);
  if (!color) return std::unexpected(std::string("failed to read the icon: it has no colour image"));

  BITMAP shape{};
  if (GetObjectW(color.get(), sizeof shape, &shape) == 0) return failed("failed to read the icon's bitmap");
  const int width = shape.bmWidth, height = shape.bmHeight;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

  ScreenDc screen;
  if (screen.dc == nullptr) return failed("failed to read the icon's bitmap");
  std::vector<std::uint8_t> bgra(pixels * 4);
  if (!read_pixels(screen.dc, color.get(), width, height, bgra.data())) return failed("failed to read the icon's bitmap");
  std::vector<std::uint32_t> mask_pixels;
  if (mask) {
    mask_pixels.resize(pixels);
    if (!read_pixels(screen.dc, mask.get(), width, height, mask_pixels.data())) mask_pixels.clear();
  }

  Icon out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.rgba = bgra_to_rgba(bgra, mask_pixels);
  return out;
}

// The icon at the system's size (SM_CXICON, SM_CYICON).
std::expected<Icon, std::string> load_default_window_icon() {
  return load_icon_resource(icon_load_size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
}

}  // namespace vorn::platform
