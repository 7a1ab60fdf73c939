#include "platform/linux/link_opener.h"

#include <gio/gio.h>

namespace vorn::platform {

std::expected<void, std::string> GioLinkOpener::open(std::string_view address) {
  std::string uri(address);
  GError* error = nullptr;
  // Launches the registered handler directly with the address as its one
  // argument; nothing is interpreted by a shell.
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "could not open the address";
  g_clear_error(&error);
  return std::unexpected(std::move(message));
}

}  // namespace vorn::platform
