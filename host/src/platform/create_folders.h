// Creating a folder together with its missing parents, with the system's own
// error numbers. std::filesystem cannot serve here: MinGW's library reports
// the C library's numbers (20 for a file in the way), where failure texts on
// Windows must carry Windows error numbers.
#pragma once

#include <expected>
#include <filesystem>

namespace vorn::platform {

// Creates `folder` and each missing parent, one element at a time. Succeeds
// when `folder` is a folder afterwards, also when it was one before. The error
// is the platform's number for the step that failed (errno on Linux, a Windows
// error number on Windows), for os_error_text:
//   Linux    the errno mkdir gives: EEXIST ("File exists") when something
//            other than a folder stands at `folder`, ENOTDIR ("Not a
//            directory") when a file stands at a parent
//   Windows  the number CreateDirectoryW gives; ERROR_ALREADY_EXISTS (183)
//            when a file stands at `folder` or at a parent
// Thread-safe: two callers creating the same folders both succeed.
std::expected<void, int> create_folders(const std::filesystem::path& folder);

}  // namespace vorn::platform
