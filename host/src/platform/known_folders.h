// Port: the per-user folders the services write into.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// The environment variable that names the folder for saved files.
inline constexpr const char* kDownloadOverrideVariable = "VORN_DOWNLOAD_DIR";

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

  // The folder the user named for saved files in the environment variable
  // kDownloadOverrideVariable, as text: UTF-8 where the system keeps the environment
  // as UTF-16 (Windows), the variable's bytes elsewhere. None when it is not
  // set. The caller decides whether it is usable. Thread-safe.
  virtual std::optional<std::string> download_override() const = 0;

  // Where the web view keeps the page's storage for the application
  // `identifier` (an ASCII name): fixed per user, so that the storage outlives
  // the run. The rule is the system's: here the application's data folder's
  // "webview" folder; a system whose web view keeps large caches overrides it
  // with a folder that does not roam. The error is the reason. Thread-safe.
  virtual std::expected<std::filesystem::path, std::string> web_view_data(std::string_view identifier) const {
    auto base = app_data();
    if (!base) return base;
    return *base / std::string(identifier) / "webview";
  }
};

}  // namespace vorn::platform
