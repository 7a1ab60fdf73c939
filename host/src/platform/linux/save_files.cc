#include "platform/linux/save_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/create_folders.h"
#include "platform/linux/new_file.h"

namespace vorn::platform {

namespace {

std::unexpected<FileError> fail(int code) { return std::unexpected(posix_file_error(code)); }

}  // namespace

std::expected<void, FileError> PosixSaveFiles::create_folder(const std::filesystem::path& folder) {
  if (auto made = create_folders(folder); !made) return fail(made.error());
  return {};
}

bool PosixSaveFiles::exists(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<std::unique_ptr<NewFile>, FileError> PosixSaveFiles::create_new(const std::filesystem::path& path) {
  return create_new_file(path);
}

void PosixSaveFiles::remove(const std::filesystem::path& path) { ::unlink(path.c_str()); }

std::uint32_t PosixSaveFiles::process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace vorn::platform
