// Paths as UTF-8 text, and a name joined to a folder. A path's native form is
// bytes on Linux and UTF-16 on Windows; every path the host takes from or
// gives to the page, SQLite or a failure text goes through these, never
// through the native string.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::text {

// The path as UTF-8 (on Linux its bytes as they are, valid UTF-8 or not).
std::string path_utf8(const std::filesystem::path& path);

// The path that UTF-8 text names (on Linux the bytes as they are).
std::filesystem::path path_from_utf8(std::string_view utf8);

// The entry `name` (one path element, without separators) inside `folder`;
// an empty folder is the current one. Nothing in the name can replace the
// folder: the name is written after the folder's text and a separator, never
// read as a path of its own. (std::filesystem's `/` starts over at a right
// side with a root name, and the Windows form of the compiler's library
// takes any character followed by a colon, as in "1:x", for a drive.)
std::filesystem::path path_in_folder(const std::filesystem::path& folder, const std::filesystem::path& name);

}  // namespace vorn::text
