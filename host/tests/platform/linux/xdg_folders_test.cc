#include "platform/linux/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/files.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(XdgDownloads, UserDirsFileElseHomeDownloads) {
  const fs::path home = "/home/u";
  struct Case {
    std::string text;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home / "Fetched"},
      {"XDG_DOWNLOAD_DIR=\"/data/in coming\"", fs::path("/data/in coming")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},  // set to HOME: disabled
      {"XDG_DOWNLOAD_DIR=\"relative\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_user_dirs_download(c.text, home), c.want) << c.text;

  // Sets a variable for the rest of the test, then puts the old value back.
  struct EnvGuard {
    const char* name;
    std::optional<std::string> old;
    EnvGuard(const char* n, const std::string& value) : name(n) {
      if (const char* v = std::getenv(n)) old = v;
      ::setenv(n, value.c_str(), 1);
    }
    ~EnvGuard() { old ? ::setenv(name, old->c_str(), 1) : ::unsetenv(name); }
  };
  TempDir dir;
  EnvGuard home_env("HOME", dir.path().string()), config_env("XDG_CONFIG_HOME", (dir.path() / "config").string());
  XdgFolders folders;
  EXPECT_EQ(folders.downloads(), dir.path() / "Downloads");
  fs::create_directories(dir.path() / "config");
  write_file(dir.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(folders.downloads(), dir.path() / "Fetched");
  ::setenv("HOME", "relative", 1);
  EXPECT_FALSE(folders.downloads());

  // The override is handed over as it is set; the service judges it.
  EnvGuard override_env(kDownloadOverrideVariable, " /srv/in coming\t");
  EXPECT_EQ(folders.download_override(), std::optional<std::string>(" /srv/in coming\t"));
  ::unsetenv(kDownloadOverrideVariable);
  EXPECT_EQ(folders.download_override(), std::nullopt);
}

// The web view's storage lies in the application's own data folder.
TEST(XdgFolders, WebViewDataIsInTheApplicationDataFolder) {
  TempDir dir;
  const std::optional<std::string> old = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  XdgFolders folders;
  EXPECT_EQ(folders.web_view_data("ug.example.app"), dir.path() / "ug.example.app" / "webview");
  old ? ::setenv("XDG_DATA_HOME", old->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vorn::platform
