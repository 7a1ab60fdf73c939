// Port: the file operations of saving a downloaded file into a folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::platform {

struct FileError {
  // The text that the failure messages quote: the system's description
  // followed by " (os error {code})", or a fixed text for a failure that has
  // no system error.
  std::string cause;
  // The name was already taken: creating exclusively, or moving without
  // replacing, found something at the path.
  bool exists = false;
};

// A file this process created and holds open for writing. Destroying it closes
// the handle and leaves the file where it is. Not thread-safe; one owner.
class NewFile {
 public:
  virtual ~NewFile() = default;

  // Writes every byte, or fails; a write that the system accepts with 0 bytes
  // fails with "failed to write whole buffer".
  virtual std::expected<void, FileError> write_all(std::string_view bytes) = 0;

  // Forces the written bytes to the disk.
  virtual std::expected<void, FileError> flush_to_disk() = 0;

  // Gives the still-open file the name `target` in the same folder. Never
  // replaces what exists at `target`: that fails with `exists` set, and the
  // file keeps its current name. After the move the folder is flushed too, as
  // far as the system allows; the file is already whole on disk and carries
  // its name, so a failure of that flush is not reported.
  virtual std::expected<void, FileError> move_to(const std::filesystem::path& target) = 0;
};

// Thread-safe: calls share no state.
class SaveFiles {
 public:
  virtual ~SaveFiles() = default;

  // Creates the folder with its missing parents; succeeds when it is a folder
  // afterwards, also when it was one before.
  virtual std::expected<void, FileError> create_folder(const std::filesystem::path& folder) = 0;

  // True when something exists at the path (links followed). Any failure to
  // find out counts as "nothing there".
  virtual bool exists(const std::filesystem::path& path) = 0;

  // Creates a new file for writing; fails with `exists` set when anything,
  // even a dangling link, is already at the path. Others may read, write and
  // delete the file while it is open.
  virtual std::expected<std::unique_ptr<NewFile>, FileError> create_new(const std::filesystem::path& path) = 0;

  // Deletes a file; whether that works is not reported.
  virtual void remove(const std::filesystem::path& path) = 0;

  virtual std::uint32_t process_id() = 0;
};

}  // namespace vorn::platform
