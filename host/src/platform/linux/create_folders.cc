#include "platform/create_folders.h"

#include <cerrno>

#include <sys/stat.h>

namespace vorn::platform {

namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<void, int> create_folders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  int e = errno;
  if (e == ENOENT) {
    // A missing parent: create it, then try again.
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      if (auto made = create_folders(parent); !made) return made;
      if (::mkdir(folder.c_str(), 0777) == 0) return {};
      e = errno;
    }
  }
  // Another caller may have made it meanwhile, or it was there all along.
  // Otherwise mkdir's own answer stands: EEXIST for anything else at the
  // folder's name, ENOTDIR for a file at a parent's.
  if (is_folder(folder)) return {};
  return std::unexpected(e);
}

}  // namespace vorn::platform
