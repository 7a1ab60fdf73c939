#include "platform/windows/save_files.h"

#include <windows.h>

#include "platform/create_folders.h"
#include "platform/windows/new_file.h"

namespace vorn::platform {

namespace {

std::unexpected<FileError> fail(DWORD code) { return std::unexpected(windows_file_error(code)); }

}  // namespace

std::expected<void, FileError> WindowsSaveFiles::create_folder(const std::filesystem::path& folder) {
  if (auto made = create_folders(folder); !made) return fail(static_cast<DWORD>(made.error()));
  return {};
}

bool WindowsSaveFiles::exists(const std::filesystem::path& path) {
  // Opening with no access follows links, as the existence test must; the
  // backup-semantics flag lets folders open too.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::expected<std::unique_ptr<NewFile>, FileError> WindowsSaveFiles::create_new(const std::filesystem::path& path) {
  return create_new_file(path);
}

void WindowsSaveFiles::remove(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

std::uint32_t WindowsSaveFiles::process_id() { return GetCurrentProcessId(); }

}  // namespace vorn::platform
