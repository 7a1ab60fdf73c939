// The Windows known folders and the download-folder override, read from the
// real system (under Wine in the test runs).
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "platform/windows/known_folders.h"

namespace vorn::platform {
namespace {

TEST(WindowsKnownFolders, RoamingAppDataAndDownloads) {
  WindowsKnownFolders folders;
  auto app_data = folders.app_data();
  ASSERT_TRUE(app_data) << app_data.error();
  EXPECT_TRUE(app_data->is_absolute());
  EXPECT_EQ(app_data->filename(), "Roaming");
  EXPECT_EQ(app_data->parent_path().filename(), "AppData");
  auto downloads = folders.downloads();
  ASSERT_TRUE(downloads) << downloads.error();
  EXPECT_TRUE(downloads->is_absolute());
  EXPECT_EQ(downloads->filename(), "Downloads");
}

// The web view's storage lies in the local application-data folder, which
// does not roam with the profile, under the application's identifier.
TEST(WindowsKnownFolders, WebViewDataIsLocalNotRoaming) {
  WindowsKnownFolders folders;
  auto data = folders.web_view_data("ug.example.app");
  ASSERT_TRUE(data) << data.error();
  EXPECT_TRUE(data->is_absolute());
  EXPECT_EQ(data->filename(), "ug.example.app");
  EXPECT_EQ(data->parent_path().filename(), "Local");
  EXPECT_EQ(data->parent_path().parent_path().filename(), "AppData");
}

// The override is read as UTF-16, so text outside the ANSI code page arrives
// whole; a value that is not valid Unicode counts as unset.
TEST(WindowsKnownFolders, DownloadOverrideIsReadAsUnicode) {
  WindowsKnownFolders folders;
  struct Case {
    const wchar_t* value;  // nullptr: unset
    std::optional<std::string> expected;
  };
  const std::wstring long_value = L"D:\\" + std::wstring(300, L'\u00e9');
  std::string long_expected = "D:\\";
  for (int i = 0; i < 300; ++i) long_expected += "\u00e9";
  const wchar_t unpaired[] = {L'D', L':', L'\\', static_cast<wchar_t>(0xD800), L'x', 0};
  const Case cases[] = {
      {nullptr, std::nullopt},
      {L"", std::string()},
      {L"  D:\\Exports  ", std::string("  D:\\Exports  ")},
      {L"C:\\\u042d\u043a\u0441\u043f\u043e\u0440\u0442\\\U0001F4C4", std::string("C:\\Экспорт\\\U0001F4C4")},
      {long_value.c_str(), long_expected},
      {unpaired, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"VORN_DOWNLOAD_DIR", c.value));
    EXPECT_EQ(folders.download_override(), c.expected) << (c.value ? c.value : L"(unset)");
  }
  SetEnvironmentVariableW(L"VORN_DOWNLOAD_DIR", nullptr);
}

}  // namespace
}  // namespace vorn::platform
