#include "call/app_data.h"

#include "call/configuration.h"

namespace vorn {

std::expected<std::filesystem::path, std::string> app_data_folder(const AppData& app_data,
                                                                  std::string_view create_failure) {
  auto base = app_data.folders.app_data();
  if (!base) return std::unexpected("failed to resolve app_data_dir: " + base.error());
  std::filesystem::path dir = *base / std::string(kIdentifier);
  if (auto made = app_data.files.create_folder(dir); !made) {
    return std::unexpected(std::string(create_failure) + ": " + made.error());
  }
  return dir;
}

}  // namespace vorn
