// A new file written through a POSIX descriptor: exclusive creation,
// write(2), fsync(2), and a move that never replaces. Shared by the save-file
// port and the whole-file replacement of small settings files.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "platform/save_files.h"

namespace vorn::platform {

// errno as the port's error: its text, and whether the name was taken.
FileError posix_file_error(int code);

// Creates `path` exclusively (O_CREAT | O_EXCL) for writing; fails with
// `exists` set when anything, even a dangling link, is already there.
std::expected<std::unique_ptr<NewFile>, FileError> create_new_file(const std::filesystem::path& path);

// Flushes a folder's entries (a rename inside it) to the disk, as far as the
// system allows; a failure is not reported.
void sync_folder(const std::filesystem::path& folder);

}  // namespace vorn::platform
