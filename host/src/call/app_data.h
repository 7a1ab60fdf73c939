// The application-data folder, where the services keep their files (the
// database, the mail settings): the platform's per-user folder joined with
// the application identifier.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/known_folders.h"

namespace vorn {

// The application-data folder: the platform's per-user folder joined with
// the application identifier, unchanged. The error is the reason.
std::expected<std::filesystem::path, std::string> app_data_dir(const platform::KnownFolders& folders);

// The application-data folder, created with its parents when missing, as the
// services that keep files there need it. Failures:
//   "failed to resolve app_data_dir: {cause}"
//   "{create_failure}: {the system's message} (os error {code})"
std::expected<std::filesystem::path, std::string> app_data_folder(const platform::KnownFolders& folders,
                                                                  std::string_view create_failure);

}  // namespace vorn
