#include "platform/windows/save_files.h"

#include <windows.h>

#include "platform/windows/new_file.h"

namespace vorn::platform {

namespace {

std::unexpected<FileError> fail(DWORD code) { return std::unexpected(windows_file_error(code)); }

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::expected<void, FileError> WindowsSaveFiles::create_folder(const std::filesystem::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  DWORD e = GetLastError();
  if (e == ERROR_PATH_NOT_FOUND) {
    // A missing parent: create it, then try again.
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      if (auto made = create_folder(parent); !made) return made;
      if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
      e = GetLastError();
    }
  }
  if (e == ERROR_ALREADY_EXISTS && is_folder(folder)) return {};
  return fail(e);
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
