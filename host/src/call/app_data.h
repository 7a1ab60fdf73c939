// The application-data folder, where the services keep their files (the
// database, the mail settings): the platform's per-user folder joined with
// the application identifier, and the port through which its files are
// made, read and replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app_files.h"
#include "platform/known_folders.h"

namespace vorn {

// What a service needs to reach its own files: where the system keeps
// per-user data, and the files there. Both outlive every user.
struct AppData {
  const platform::KnownFolders& folders;
  platform::AppFiles& files;
};

// The application-data folder (the platform's per-user folder joined with
// the application identifier), created with its parents when missing, as the
// services that keep files there need it. Failures:
//   "failed to resolve app_data_dir: {cause}"
//   "{create_failure}: {cause}"
std::expected<std::filesystem::path, std::string> app_data_folder(const AppData& app_data,
                                                                  std::string_view create_failure);

}  // namespace vorn
