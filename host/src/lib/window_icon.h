// The default window icon, loaded when the context is built. On Linux it is
// the program's own icon image, embedded by the build as PNG and decoded; the
// Windows programs load it from their own icon resource at the system's
// large-icon size (platform/windows/window_icon.h).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/window_settings.h"

namespace vorn {

// The embedded icon image's PNG bytes (generated from the packaging icons;
// not on Windows).
std::span<const std::uint8_t> app_icon_png();

// Decodes PNG bytes into a top-down RGBA image. The error is the decoder's.
// Not on Windows.
std::expected<Icon, std::string> decode_png(std::span<const std::uint8_t> png);

// The program's icon as an RGBA image, or the failure's text.
std::expected<Icon, std::string> load_default_window_icon();

}  // namespace vorn
