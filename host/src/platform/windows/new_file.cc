#include "platform/windows/new_file.h"

#include <algorithm>

#include "platform/os_error.h"

namespace vorn::platform {

namespace {

std::unexpected<FileError> fail(DWORD code) { return std::unexpected(windows_file_error(code)); }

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

// The one place where a Windows error number becomes the port's error.
// ERROR_FILE_EXISTS comes from CREATE_NEW, ERROR_ALREADY_EXISTS from
// MoveFileExW and CreateDirectoryW.
FileError windows_file_error(DWORD code) {
  return FileError{.cause = os_error_text(static_cast<int>(code)),
                   .exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS};
}

std::expected<std::unique_ptr<NewFile>, FileError> create_new_file(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  return std::make_unique<WindowsNewFile>(h, path);
}

}  // namespace vorn::platform
