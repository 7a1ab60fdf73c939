// The Linux programs' icon image: the packaging icon, embedded by the build
// as PNG, and its decoder.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/window_settings.h"

namespace vorn {

// The embedded icon image's PNG bytes (generated from the packaging icons).
std::span<const std::uint8_t> app_icon_png();

// Decodes PNG bytes into a top-down RGBA image. The error is the decoder's.
std::expected<Icon, std::string> decode_png(std::span<const std::uint8_t> png);

}  // namespace vorn
