#include "platform/whole_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "platform/linux/new_file.h"
#include "platform/os_error.h"

namespace vorn::platform {

namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// A hidden name beside the file that no other writer uses: this process's id
// and a counter.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
                               std::to_string(counter.fetch_add(1)) + ".tmp");
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& path) {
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

std::expected<void, std::string> replace_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // A temporary left by a process that died with the same id is passed over.
  std::filesystem::path temporary;
  std::unique_ptr<NewFile> file;
  for (int attempt = 0; !file; ++attempt) {
    temporary = temporary_name(path);
    auto created = create_new_file(temporary);
    if (created) {
      file = std::move(*created);
    } else if (!created.error().exists || attempt == 99) {
      return std::unexpected(std::move(created.error().cause));
    }
  }
  auto give_up = [&](std::string cause) {
    file.reset();
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(cause));
  };
  if (auto written = file->write_all(bytes); !written) return give_up(std::move(written.error().cause));
  // The content reaches the disk before the name does: after a crash the
  // file holds the old bytes or the new, never an empty or partial file.
  if (auto flushed = file->flush_to_disk(); !flushed) return give_up(std::move(flushed.error().cause));
  file.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return give_up(os_error_text(errno));
  sync_folder(path.parent_path());
  return {};
}

std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
  return {};
}

}  // namespace vorn::platform
