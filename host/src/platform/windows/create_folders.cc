#include "platform/create_folders.h"

#include <windows.h>

namespace vorn::platform {

namespace {

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::expected<void, int> create_folders(const std::filesystem::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  DWORD e = GetLastError();
  if (e == ERROR_PATH_NOT_FOUND) {
    // A missing parent: create it, then try again.
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      if (auto made = create_folders(parent); !made) return made;
      if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
      e = GetLastError();
    }
  }
  // Another caller may have made it meanwhile, or it was there all along (a
  // drive's root answers ERROR_ACCESS_DENIED rather than ERROR_ALREADY_EXISTS).
  if (is_folder(folder)) return {};
  return std::unexpected(static_cast<int>(e));
}

}  // namespace vorn::platform
