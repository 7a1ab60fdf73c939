// Port: the per-user folders the services write into.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // The per-user application-data folder, not yet joined with the
  // application identifier (on Windows the roaming AppData folder). The error
  // is the reason; "unknown path" when the platform has no such folder.
  // Thread-safe.
  virtual std::expected<std::filesystem::path, std::string> app_data() const = 0;

  // The user's Downloads folder; the error is the reason when there is none.
  // Thread-safe.
  virtual std::expected<std::filesystem::path, std::string> downloads() const = 0;
};

}  // namespace vorn::platform
