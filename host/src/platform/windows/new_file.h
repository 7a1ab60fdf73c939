// A new file written through a Win32 handle: CreateFileW with CREATE_NEW and
// every sharing mode (delete included, so that the open file can be renamed
// or deleted), WriteFile, FlushFileBuffers, and MoveFileExW without
// replacing. Shared by the save-file port and the whole-file replacement of
// small settings files.
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <memory>

#include "platform/save_files.h"

namespace vorn::platform {

// A Windows error number as the port's error: its text, and whether the name
// was taken.
FileError windows_file_error(DWORD code);

// Creates `path` for writing, failing with `exists` set when anything is
// already there.
std::expected<std::unique_ptr<NewFile>, FileError> create_new_file(const std::filesystem::path& path);

}  // namespace vorn::platform
