#include "call/app_data.h"

#include "call/configuration.h"
#include "platform/create_folders.h"
#include "platform/os_error.h"

namespace vorn {

std::expected<std::filesystem::path, std::string> app_data_dir(const platform::KnownFolders& folders) {
  auto base = folders.app_data();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(kIdentifier);
}

std::expected<std::filesystem::path, std::string> app_data_folder(const platform::KnownFolders& folders,
                                                                  std::string_view create_failure) {
  auto dir = app_data_dir(folders);
  if (!dir) return std::unexpected("failed to resolve app_data_dir: " + dir.error());
  if (auto made = platform::create_folders(*dir); !made) {
    return std::unexpected(std::string(create_failure) + ": " + platform::os_error_text(made.error()));
  }
  return dir;
}

}  // namespace vorn
