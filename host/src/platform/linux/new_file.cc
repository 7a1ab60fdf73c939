#include "platform/linux/new_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace vorn::platform {

namespace {

std::unexpected<FileError> fail(int code) { return std::unexpected(posix_file_error(code)); }

// A single write(2) moves at most this many bytes on Linux.
constexpr std::size_t kMaxWrite = 0x7ffff000;

class PosixNewFile final : public NewFile {
 public:
  PosixNewFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixNewFile() override { ::close(fd_); }
  PosixNewFile(const PosixNewFile&) = delete;
  PosixNewFile& operator=(const PosixNewFile&) = delete;

  std::expected<void, FileError> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), std::min(bytes.size(), kMaxWrite));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (n == 0) return std::unexpected(FileError{.cause = "failed to write whole buffer"});
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::expected<void, FileError> flush_to_disk() override {
    if (::fsync(fd_) != 0) return fail(errno);
    return {};
  }

  std::expected<void, FileError> move_to(const std::filesystem::path& target) override {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      const int e = errno;
      // File systems without the no-replace flag (NFS, some FUSE): a hard link
      // fails just the same when the target exists, and the old name is then
      // dropped.
      if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return fail(e);
      if (::link(path_.c_str(), target.c_str()) != 0) return fail(errno);
      ::unlink(path_.c_str());
    }
    path_ = target;
    sync_folder(target.parent_path());
    return {};
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace

// The one place where errno becomes the port's error.
FileError posix_file_error(int code) { return FileError{.cause = os_error_text(code), .exists = code == EEXIST}; }

std::expected<std::unique_ptr<NewFile>, FileError> create_new_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  return std::make_unique<PosixNewFile>(fd, path);
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace vorn::platform
