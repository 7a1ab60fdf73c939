#include "platform/window_icon.h"

#include <png.h>

#include "platform/linux/png_icon.h"

namespace vorn {

std::expected<Icon, std::string> decode_png(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::unexpected(std::string(image.message));
  image.format = PNG_FORMAT_RGBA;
  Icon icon;
  icon.width = image.width;
  icon.height = image.height;
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  return icon;
}

namespace platform {

std::expected<Icon, std::string> load_default_window_icon() { return decode_png(app_icon_png()); }

}  // namespace platform
}  // namespace vorn
