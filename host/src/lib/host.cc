#include "lib/host.h"

namespace vorn {

std::expected<std::filesystem::path, std::string> app_data_dir(const platform::KnownFolders& folders) {
  auto base = folders.app_data();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(kIdentifier);
}

}  // namespace vorn
