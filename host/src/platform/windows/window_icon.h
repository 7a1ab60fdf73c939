// The default window icon on Windows: the program's own icon resource 32512,
// loaded at the system's large-icon size and turned into an RGBA image.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/window_settings.h"

namespace vorn::platform {

inline constexpr int kAppIconResource = 32512;

// The size to load the icon at: the system's large-icon width and height,
// each taken as 32 when the system reports zero or less.
struct IconSize {
  int width, height;
};
IconSize icon_load_size(int system_width, int system_height);

// Top-down 32-bit BGRA rows (as GetDIBits gives them) as RGBA. An image
// without any alpha (every alpha byte zero) takes its transparency from the
// AND mask instead: a set mask pixel is transparent. `mask` holds one 32-bit
// value per pixel, non-zero where the mask is set; it may be empty when the
// image has alpha.
std::vector<std::uint8_t> bgra_to_rgba(std::span<const std::uint8_t> bgra, std::span<const std::uint32_t> mask);

// Loads the icon resource from the program's own file at the given size
// (LoadImageW) and converts it (GetIconInfo, GetDIBits). The error is the
// system's text of the failing step.
std::expected<Icon, std::string> load_icon_resource(IconSize size);

}  // namespace vorn::platform
