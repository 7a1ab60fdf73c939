// Port: the application's own files. The services keep their files (the
// database, the mail settings) in the application-data folder; this port
// creates that folder and reads, replaces and removes the small settings
// files in it, so that a test can keep them in memory or make any step fail.
// (The database's own files are opened by SQLite in the folder made here.)
//
// Failures are the system's reason, "{message} (os error {code})" with the
// native error number, or a fixed text for a failure that has none.
// Thread-safe: calls share no state.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

class AppFiles {
 public:
  virtual ~AppFiles() = default;

  // Creates the folder with its missing parents; succeeds when it is a folder
  // afterwards, also when it was one before.
  virtual std::expected<void, std::string> create_folder(const std::filesystem::path& folder) = 0;

  // The file's bytes, none when it does not exist.
  virtual std::expected<std::optional<std::string>, std::string> read_whole(const std::filesystem::path& path) = 0;

  // Gives the file exactly these bytes, creating it or replacing what is
  // there in one step; the folder must exist. A reader sees the old content
  // or the new, never a part; on failure the file is as it was before the
  // call and nothing is left beside it.
  virtual std::expected<void, std::string> replace_whole(const std::filesystem::path& path, std::string_view bytes) = 0;

  // Removes the file; a file that does not exist is success. On failure the
  // file stays where it was, under its own name.
  virtual std::expected<void, std::string> remove_file(const std::filesystem::path& path) = 0;
};

// The system's adapter: files on the local disk. A replacement is written in
// full under a temporary name in the same folder and flushed to the disk
// before it takes the file's name, so a save that fails part-way (a full
// disk) or a crash leaves the old file as it was. On Windows every handle
// shares reading, writing and deleting, and a removal frees the file's name
// at once even while another thread holds it open, so that concurrent users
// of one file proceed as they do on POSIX systems. It lives until the
// process ends.
AppFiles& disk_app_files();

}  // namespace vorn::platform
