#include "platform/windows/save_files.h"

#include <windows.h>

#include <algorithm>

#include "platform/create_folders.h"
#include "platform/os_error.h"

namespace vorn::platform {

namespace {

// The one place where a Windows error number becomes the text the failure
// messages quote. ERROR_FILE_EXISTS comes from CREATE_NEW,
// ERROR_ALREADY_EXISTS from MoveFileExW and CreateDirectoryW.
FileError os_error(DWORD code) {
  return FileError{.cause = os_error_text(static_cast<int>(code)),
                   .exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS};
}

std::unexpected<FileError> fail(DWORD code) { return std::unexpected(os_error(code)); }

// WriteFile takes a 32-bit count; larger buffers go in pieces.
constexpr std::size_t kMaxWrite = 1u << 30;

class WindowsNewFile final : public NewFile {
 public:
  WindowsNewFile(HANDLE handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsNewFile() override { CloseHandle(handle_); }
  WindowsNewFile(const WindowsNewFile&) = delete;
  WindowsNewFile& operator=(const WindowsNewFile&) = delete;

  std::expected<void, FileError> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD count = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
      if (!WriteFile(handle_, bytes.data(), count, &written, nullptr)) return fail(GetLastError());
      if (written == 0) return std::unexpected(FileError{.cause = "failed to write whole buffer"});
      bytes.remove_prefix(written);
    }
    return {};
  }

  std::expected<void, FileError> flush_to_disk() override {
    if (!FlushFileBuffers(handle_)) return fail(GetLastError());
    return {};
  }

  std::expected<void, FileError> move_to(const std::filesystem::path& target) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing target is an error
    // (ERROR_ALREADY_EXISTS), never overwritten. The rename of a file that is
    // still open works because it was opened with FILE_SHARE_DELETE;
    // write-through returns only once the new name is on disk.
    if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return fail(GetLastError());
    path_ = target;
    return {};
  }

 private:
  HANDLE handle_;
  std::filesystem::path path_;
};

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
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  return std::make_unique<WindowsNewFile>(h, path);
}

void WindowsSaveFiles::remove(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

std::uint32_t WindowsSaveFiles::process_id() { return GetCurrentProcessId(); }

}  // namespace vorn::platform
