// The save-file port over POSIX calls: exclusive creation, write(2), fsync(2),
// and renameat2(2) without replacing.
#pragma once

#include "platform/save_files.h"

namespace vorn::platform {

class PosixSaveFiles final : public SaveFiles {
 public:
  std::expected<void, FileError> create_folder(const std::filesystem::path& folder) override;
  bool exists(const std::filesystem::path& path) override;
  std::expected<std::unique_ptr<NewFile>, FileError> create_new(const std::filesystem::path& path) override;
  void remove(const std::filesystem::path& path) override;
  std::uint32_t process_id() override;
};

}  // namespace vorn::platform
