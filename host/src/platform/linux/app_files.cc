#include "platform/app_files.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "platform/create_folders.h"
#include "platform/linux/new_file.h"
#include "platform/os_error.h"
#include "platform/replace_through_temporary.h"

namespace vorn::platform {

namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

class PosixAppFiles final : public AppFiles {
 public:
  std::expected<void, std::string> create_folder(const std::filesystem::path& folder) override {
    if (auto made = create_folders(folder); !made) return std::unexpected(os_error_text(made.error()));
    return {};
  }

  std::expected<std::optional<std::string>, std::string> read_whole(const std::filesystem::path& path) override {
    errno = 0;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
      if (errno == ENOENT) return std::optional<std::string>();
      return std::unexpected(os_error_text(errno ? errno : EIO));
    }
    std::string bytes;
    char buf[16384];
    for (;;) {
      errno = 0;
      const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
      bytes.append(buf, n);
      if (n < sizeof buf) {
        if (std::ferror(f.get())) return std::unexpected(os_error_text(errno ? errno : EIO));
        break;
      }
    }
    return std::optional<std::string>(std::move(bytes));
  }

  std::expected<void, std::string> replace_whole(const std::filesystem::path& path, std::string_view bytes) override {
    auto install = [&](const std::filesystem::path& temporary) -> std::expected<void, std::string> {
      if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(os_error_text(errno));
      sync_folder(path.parent_path());
      return {};
    };
    auto discard = [](const std::filesystem::path& temporary) { ::unlink(temporary.c_str()); };
    return replace_through_temporary(path, bytes, static_cast<std::uint32_t>(::getpid()), create_new_file, install,
                                     discard);
  }

  // unlink(2), not remove(3): a folder at the file's name is not removed
  // (EISDIR), even when it is empty.
  std::expected<void, std::string> remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error_text(errno));
    return {};
  }
};

}  // namespace

AppFiles& disk_app_files() {
  // Never destroyed: services may still use it while the process ends.
  static AppFiles* files = new PosixAppFiles();
  return *files;
}

}  // namespace vorn::platform
