// Windows known folders: the roaming application-data folder and Downloads,
// through SHGetKnownFolderPath, and the download-folder override read from
// the environment as UTF-16.
#pragma once

#include <optional>
#include <string>

#include "platform/known_folders.h"

namespace vorn::platform {

class WindowsKnownFolders final : public KnownFolders {
 public:
  std::expected<std::filesystem::path, std::string> app_data() const override;
  std::expected<std::filesystem::path, std::string> downloads() const override;
  // The value of VORN_DOWNLOAD_DIR when it is set and is valid Unicode.
  std::optional<std::string> download_override() const;
  // The local (not roaming) application-data folder joined with the
  // identifier: WebView2 keeps hundreds of megabytes of cache there, which
  // must not roam with the user's profile.
  std::expected<std::filesystem::path, std::string> web_view_data(std::string_view identifier) const override;
};

}  // namespace vorn::platform
