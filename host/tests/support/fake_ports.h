// A full set of ports for tests. Each port a test does not hand in answers as
// a system without that service would: no folders, no printers, no
// credential entries, no handler for links, nothing saved. The application's
// own files are the one exception: they go to the disk, in the folders the
// test hands in (with the default folders nothing reaches them), because the
// database that SQLite opens there must be real. A test passes its own fakes
// for the ports it exercises.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "call/app_data.h"
#include "platform/ports.h"

namespace vorn::testing {

class NoFolders final : public platform::KnownFolders {
 public:
  std::expected<std::filesystem::path, std::string> app_data() const override {
    return std::unexpected(std::string("unknown path"));
  }
  std::expected<std::filesystem::path, std::string> downloads() const override {
    return std::unexpected(std::string("unknown path"));
  }
  std::optional<std::string> download_override() const override { return std::nullopt; }
};

// The folders under one root: application data is the root itself, Downloads
// a folder inside it.
class RootFolders final : public platform::KnownFolders {
 public:
  explicit RootFolders(std::filesystem::path root) : root_(std::move(root)) {}
  std::expected<std::filesystem::path, std::string> app_data() const override { return root_; }
  std::expected<std::filesystem::path, std::string> downloads() const override { return root_ / "Downloads"; }
  std::optional<std::string> download_override() const override { return std::nullopt; }

 private:
  std::filesystem::path root_;
};

class NoLinks final : public platform::LinkOpener {
 public:
  std::expected<void, std::string> open(std::string_view) override {
    return std::unexpected(std::string("no handler is available to open the address"));
  }
};

class NoPrinters final : public platform::PrinterList, public platform::Spooler {
 public:
  std::expected<std::vector<std::optional<std::string>>, std::uint32_t> printer_names() const override {
    return std::vector<std::optional<std::string>>{};
  }
  std::expected<platform::PrinterHandle, std::uint32_t> open_printer(std::string_view) override {
    return std::unexpected(platform::kErrorInvalidPrinterName);
  }
  platform::SpoolStatus start_document(platform::PrinterHandle, std::string_view, std::string_view) override {
    return std::unexpected(platform::kErrorInvalidPrinterName);
  }
  platform::SpoolStatus start_page(platform::PrinterHandle) override {
    return std::unexpected(platform::kErrorInvalidPrinterName);
  }
  platform::WriteResult write(platform::PrinterHandle, std::span<const std::uint8_t>) override { return {}; }
  platform::SpoolStatus end_page(platform::PrinterHandle) override {
    return std::unexpected(platform::kErrorInvalidPrinterName);
  }
  platform::SpoolStatus end_document(platform::PrinterHandle) override {
    return std::unexpected(platform::kErrorInvalidPrinterName);
  }
  void close_printer(platform::PrinterHandle) override {}
};

class NoSaveFiles final : public platform::SaveFiles {
 public:
  std::expected<void, platform::FileError> create_folder(const std::filesystem::path&) override {
    return std::unexpected(platform::FileError{.cause = "Read-only file system (os error 30)"});
  }
  bool exists(const std::filesystem::path&) override { return false; }
  std::expected<std::unique_ptr<platform::NewFile>, platform::FileError> create_new(const std::filesystem::path&) override {
    return std::unexpected(platform::FileError{.cause = "Read-only file system (os error 30)"});
  }
  void remove(const std::filesystem::path&) override {}
  std::uint32_t process_id() override { return 1; }
};

// Saved files kept in memory: the folder's names and their bytes, for tests
// of the commands that save rather than of the file system. Thread-safe.
class MemorySaveFiles final : public platform::SaveFiles {
 public:
  std::expected<void, platform::FileError> create_folder(const std::filesystem::path&) override { return {}; }
  bool exists(const std::filesystem::path& path) override {
    std::lock_guard lock(mu_);
    return files_.contains(path);
  }
  std::expected<std::unique_ptr<platform::NewFile>, platform::FileError> create_new(const std::filesystem::path& path) override {
    std::lock_guard lock(mu_);
    if (!files_.emplace(path, std::string()).second) return std::unexpected(platform::FileError{"File exists (os error 17)", true});
    return std::make_unique<File>(*this, path);
  }
  void remove(const std::filesystem::path& path) override {
    std::lock_guard lock(mu_);
    files_.erase(path);
  }
  std::uint32_t process_id() override { return 1; }

  std::map<std::filesystem::path, std::string> files() const {
    std::lock_guard lock(mu_);
    return files_;
  }

 private:
  class File final : public platform::NewFile {
   public:
    File(MemorySaveFiles& owner, std::filesystem::path path) : owner_(owner), path_(std::move(path)) {}
    std::expected<void, platform::FileError> write_all(std::string_view bytes) override {
      std::lock_guard lock(owner_.mu_);
      owner_.files_[path_].append(bytes);
      return {};
    }
    std::expected<void, platform::FileError> flush_to_disk() override { return {}; }
    std::expected<void, platform::FileError> move_to(const std::filesystem::path& target) override {
      std::lock_guard lock(owner_.mu_);
      if (owner_.files_.contains(target)) return std::unexpected(platform::FileError{"File exists (os error 17)", true});
      owner_.files_[target] = std::move(owner_.files_[path_]);
      owner_.files_.erase(path_);
      path_ = target;
      return {};
    }

   private:
    MemorySaveFiles& owner_;
    std::filesystem::path path_;
  };

  mutable std::mutex mu_;
  std::map<std::filesystem::path, std::string> files_;
};

// The application's own files kept in memory: a set of folders made and the
// files' bytes, for tests of the services that keep settings rather than of
// the file system. Each operation can be made to fail with a given text.
// Thread-safe.
class MemoryAppFiles final : public platform::AppFiles {
 public:
  struct Failures {
    std::optional<std::string> create_folder{}, read{}, replace{}, remove{};
  };

  std::expected<void, std::string> create_folder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mu_);
    if (failures_.create_folder) return std::unexpected(*failures_.create_folder);
    folders_.insert(folder);
    return {};
  }
  std::expected<std::optional<std::string>, std::string> read_whole(const std::filesystem::path& path) override {
    std::lock_guard lock(mu_);
    if (failures_.read) return std::unexpected(*failures_.read);
    auto it = files_.find(path);
    if (it == files_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, std::string> replace_whole(const std::filesystem::path& path, std::string_view bytes) override {
    std::lock_guard lock(mu_);
    if (failures_.replace) return std::unexpected(*failures_.replace);
    if (!folders_.contains(path.parent_path())) return std::unexpected(std::string("No such file or directory (os error 2)"));
    files_[path] = std::string(bytes);
    return {};
  }
  std::expected<void, std::string> remove_file(const std::filesystem::path& path) override {
    std::lock_guard lock(mu_);
    if (failures_.remove) return std::unexpected(*failures_.remove);
    files_.erase(path);
    return {};
  }

  void fail(Failures failures) {
    std::lock_guard lock(mu_);
    failures_ = std::move(failures);
  }
  std::map<std::filesystem::path, std::string> files() const {
    std::lock_guard lock(mu_);
    return files_;
  }

 private:
  mutable std::mutex mu_;
  Failures failures_;
  std::set<std::filesystem::path> folders_;
  std::map<std::filesystem::path, std::string> files_;
};

// Counts up from a seed: distinct values, the same in every run.
class CountingRandom final : public platform::RandomSource {
 public:
  explicit CountingRandom(std::uint64_t seed = 0x9e3779b97f4a7c15ull) : next_(seed) {}
  std::expected<std::uint64_t, std::string> next_u64() override { return next_.fetch_add(1); }

 private:
  std::atomic<std::uint64_t> next_;
};

class NoCredentials final : public platform::CredentialStore {
 public:
  std::expected<SecretString, platform::CredentialError> read(const platform::CredentialName&) override {
    return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::kNotFound, "none"});
  }
  std::expected<void, platform::CredentialError> write(const platform::CredentialName&, std::string_view) override {
    return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::kNoAccess, "no store"});
  }
  std::expected<void, platform::CredentialError> remove(const platform::CredentialName&) override {
    return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::kNotFound, "none"});
  }
};

// The ports a test chooses; each one left out is one of the fakes above.
struct PortChoice {
  platform::KnownFolders* folders = nullptr;
  platform::LinkOpener* links = nullptr;
  platform::PrinterList* printers = nullptr;
  platform::Spooler* spooler = nullptr;
  platform::SaveFiles* save_files = nullptr;
  platform::AppFiles* app_files = nullptr;
  platform::RandomSource* random = nullptr;
  platform::CredentialStore* credentials = nullptr;
};

// The application's own files on the disk, in the given folders.
inline AppData disk_app_data(const platform::KnownFolders& folders) {
  return AppData{folders, platform::disk_app_files()};
}

inline platform::Ports test_ports(const PortChoice& c = {}) {
  // Stateless, or thread-safe: shared by every test of the program.
  static NoFolders folders;
  static NoLinks links;
  static NoPrinters printers;
  static NoSaveFiles save_files;
  static CountingRandom random;
  static NoCredentials credentials;
  return platform::Ports{c.folders ? *c.folders : folders,
                         c.links ? *c.links : links,
                         c.printers ? *c.printers : printers,
                         c.spooler ? *c.spooler : printers,
                         c.save_files ? *c.save_files : save_files,
                         c.app_files ? *c.app_files : platform::disk_app_files(),
                         c.random ? *c.random : random,
                         c.credentials ? *c.credentials : credentials};
}

}  // namespace vorn::testing
