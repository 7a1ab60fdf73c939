// The program's default window icon, one source per system: the Linux
// programs decode the icon image that the build embedded as PNG; the Windows
// programs load it from their own icon resource at the system's large-icon
// size (platform/windows/window_icon.h).
#pragma once

#include <expected>
#include <string>

#include "platform/window_settings.h"

namespace vorn::platform {

// The program's icon as an RGBA image, or the failure's text. Called once,
// when the context is built.
std::expected<Icon, std::string> load_default_window_icon();

}  // namespace vorn::platform
