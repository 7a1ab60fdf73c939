// The default window icon: the program's own icon image, embedded by the
// build as PNG and decoded when the context is built.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "lib/context.h"

namespace vorn {

// The embedded icon image's PNG bytes (generated from the packaging icons).
std::span<const std::uint8_t> app_icon_png();

// Decodes PNG bytes into a top-down RGBA image. The error is the decoder's.
std::expected<Icon, std::string> decode_png(std::span<const std::uint8_t> png);

// The decoded embedded icon.
std::expected<Icon, std::string> load_default_window_icon();

}  // namespace vorn
