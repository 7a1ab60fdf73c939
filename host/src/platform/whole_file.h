// Whole-file reads, replacements and removals for small settings files, with
// the operating system's reason for a failure ("{message} (os error {code})",
// the native error number).
//
// A file is never changed in place: a replacement is written in full under a
// temporary name in the same folder and flushed to the disk before it takes
// the file's name in one step, so a reader sees the old content or the new,
// and a save that fails part-way (a full disk) leaves the old file as it was
// and no temporary behind. On Windows every handle shares reading, writing
// and deleting, and a removal frees the file's name at once even while
// another thread holds it open, so that concurrent users of one file proceed
// as they do on POSIX systems.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// The file's bytes, none when it does not exist, or the reason.
std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& path);

// Gives the file exactly these bytes, creating it or replacing what is there
// in one step; the folder must exist. On failure the file is as it was before
// the call and the temporary is gone.
std::expected<void, std::string> replace_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Removes the file; a file that does not exist is success. On failure the
// file stays where it was, under its own name.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

}  // namespace vorn::platform
