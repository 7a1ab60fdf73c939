#include "platform/app_files.h"

#include <windows.h>

#include <memory>

#include "platform/create_folders.h"
#include "platform/os_error.h"
#include "platform/replace_through_temporary.h"
#include "platform/windows/new_file.h"

namespace vorn::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

Handle open(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool is_missing(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND; }

std::unexpected<std::string> fail(DWORD e) { return std::unexpected(os_error_text(static_cast<int>(e))); }

bool rename_handle(HANDLE h, const std::filesystem::path& target) {
  const std::wstring name = target.wstring();
  const std::size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  auto storage = std::make_unique<std::uint64_t[]>((size + 7) / 8);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.get());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  name.copy(info->FileName, name.size());
  info->FileName[name.size()] = L'\0';
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(size)) != 0;
}

class WindowsAppFiles final : public AppFiles {
 public:
  std::expected<void, std::string> create_folder(const std::filesystem::path& folder) override {
    if (auto made = create_folders(folder); !made) return std::unexpected(os_error_text(made.error()));
    return {};
  }
  std::expected<std::optional<std::string>, std::string> read_whole(const std::filesystem::path& path) override;
  std::expected<void, std::string> replace_whole(const std::filesystem::path& path, std::string_view bytes) override;
  std::expected<void, std::string> remove_file(const std::filesystem::path& path) override;
};

}  // namespace

std::expected<std::optional<std::string>, std::string> WindowsAppFiles::read_whole(const std::filesystem::path& path) {
  Handle file = open(path, GENERIC_READ, OPEN_EXISTING);
  if (!file) {
    const DWORD e = GetLastError();
    if (is_missing(e)) return std::optional<std::string>();
    return fail(e);
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return fail(GetLastError());
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, std::string> WindowsAppFiles::replace_whole(const std::filesystem::path& path,
                                                                std::string_view bytes) {
  // MOVEFILE_WRITE_THROUGH returns only once the new name is on disk too.
  // Windows does not replace a file that someone holds open, even when every
  // handle shares deletion: the move fails with ERROR_ACCESS_DENIED. Readers
  // of a settings file hold it only for the moment of reading, so the move is
  // tried again for up to a second; a file that is read-only fails at once.
  auto install = [&](const std::filesystem::path& temporary) -> std::expected<void, std::string> {
    const ULONGLONG deadline = GetTickCount64() + 1000;
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
      const DWORD e = GetLastError();
      const DWORD attributes = GetFileAttributesW(path.c_str());
      const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
      if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || read_only || GetTickCount64() >= deadline) {
        return fail(e);
      }
      Sleep(attempt < 8 ? 0 : 1);
    }
  };
  auto discard = [](const std::filesystem::path& temporary) { DeleteFileW(temporary.c_str()); };
  return replace_through_temporary(path, bytes, GetCurrentProcessId(), create_new_file, install, discard);
}

std::expected<void, std::string> WindowsAppFiles::remove_file(const std::filesystem::path& path) {
  // Deleting a file that others hold open only marks it; until the last
  // handle closes, its name can be neither opened nor created again. So the
  // file is first renamed away through its own handle, which frees the name
  // at once, and then marked for deletion through the same handle; it goes
  // when the last handle closes. A file that cannot be deleted (read-only)
  // fails only at the marking: it is then renamed back, so a failed removal
  // leaves the file under its own name.
  Handle file = open(path, DELETE, OPEN_EXISTING);
  if (!file) {
    const DWORD e = GetLastError();
    if (is_missing(e)) return {};
    return fail(e);
  }
  const std::filesystem::path away = side_name(path, GetCurrentProcessId(), "removed");
  if (!rename_handle(file.get(), away)) {
    // Not renamed: a plain deletion either removes the file or leaves it.
    const DWORD e = GetLastError();
    file.reset();
    if (DeleteFileW(path.c_str()) || is_missing(GetLastError())) return {};
    return fail(e);
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
    const DWORD e = GetLastError();
    // Renaming back fails only when a save has taken the name meanwhile;
    // its file then stands for the settings, and this one stays aside.
    rename_handle(file.get(), path);
    return fail(e);
  }
  // Wine renames by the name a handle was opened with: when a save replaced
  // the file between the opening and the rename, the file that moved aside
  // is the new one, which the mark does not cover. Deleting the aside name
  // once more removes it; on Windows it is already gone or marked.
  file.reset();
  DeleteFileW(away.c_str());
  return {};
}

AppFiles& disk_app_files() {
  // Never destroyed: services may still use it while the process ends.
  static AppFiles* files = new WindowsAppFiles();
  return *files;
}

}  // namespace vorn::platform
