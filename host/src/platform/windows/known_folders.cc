#include "platform/windows/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/os_error.h"
#include "platform/windows/wide.h"

namespace vorn::platform {

namespace {

std::expected<std::filesystem::path, std::string> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
  // The buffer is the caller's to free even when the call fails.
  std::wstring value = SUCCEEDED(hr) && path != nullptr ? std::wstring(path) : std::wstring();
  CoTaskMemFree(path);
  if (FAILED(hr)) {
    // Failures of Windows calls arrive wrapped as HRESULTs.
    const int code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<int>(hr);
    return std::unexpected(os_error_text(code));
  }
  if (value.empty()) return std::unexpected(std::string("unknown path"));
  return std::filesystem::path(std::move(value));
}

}  // namespace

std::expected<std::filesystem::path, std::string> WindowsKnownFolders::app_data() const {
  return known_folder(FOLDERID_RoamingAppData);
}

std::expected<std::filesystem::path, std::string> WindowsKnownFolders::downloads() const {
  return known_folder(FOLDERID_Downloads);
}

std::expected<std::filesystem::path, std::string> WindowsKnownFolders::web_view_data(std::string_view identifier) const {
  auto local = known_folder(FOLDERID_LocalAppData);
  if (!local) return std::unexpected("the local application-data folder is unknown: " + local.error());
  return *local / widen(identifier);
}

std::optional<std::string> WindowsKnownFolders::download_override() const {
  static constexpr wchar_t kName[] = L"VORN_DOWNLOAD_DIR";
  std::wstring value(64, L'\0');
  // The answer is the length without the terminating zero when the value
  // fits, else the size needed; the value may change between two calls, so
  // ask until it fits. An empty value answers 0 without an error.
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(kName, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return narrow_strict(value);
    }
    value.resize(n);
  }
}

}  // namespace vorn::platform
