// The `save_download` command: writes the raw body of a call into the
// download folder under a safe, unique name and replies with the full path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "call/call.h"
#include "platform/known_folders.h"
#include "platform/save_files.h"

namespace vorn::savefile {

inline constexpr std::uint64_t kMaxFileSize = 1073741824;  // 1 GiB
inline constexpr std::string_view kProductFolder = "Kestrune";

inline constexpr std::string_view kNotBytes = "The file was not sent as bytes";
inline constexpr std::string_view kNoDownloadsFolder = "This computer has no Downloads folder";
inline constexpr std::string_view kEmptyFile = "The file is empty, so nothing was saved";
inline constexpr std::string_view kTooLarge = "The file is too large to save";
std::string could_not_create_folder(const std::filesystem::path& folder, std::string_view cause);
std::string could_not_save(const std::filesystem::path& path, std::string_view cause);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The folder to save into: the override when, trimmed of white space, it is an
// absolute path; else the Downloads folder joined with "Kestrune".
std::expected<std::filesystem::path, std::string> download_target_dir(
    const std::optional<std::filesystem::path>& downloads, const std::optional<std::string>& override_value);

// Checks the size, creates the folder (it stays, whatever happens next), picks
// a safe unique name and writes the bytes through "{name}.part", which takes
// the final name only once every byte is on disk. Never replaces an existing
// file; on failure no file of this save remains but the folder. Saves running
// at the same time in one folder each get their own name.
std::expected<std::filesystem::path, std::string> save_download_file(platform::SaveFiles& files,
                                                                     const std::filesystem::path& folder,
                                                                     std::string_view proposed,
                                                                     std::string_view bytes);

// Creates the folder and takes a safe, unique name in it for `proposed` by
// creating an empty file there exclusively: for a file that something else
// (the web view) writes afterwards, so that no other save can take the name
// meanwhile. Passes over a name whose "{name}.part" exists, as saves do, so
// that the writer may use that temporary. Never replaces an existing file.
std::expected<std::filesystem::path, std::string> reserve_file_name(platform::SaveFiles& files,
                                                                    const std::filesystem::path& folder,
                                                                    std::string_view proposed);

// The folder saves go into: the Downloads folder and the override, from the
// folders port.
std::expected<std::filesystem::path, std::string> download_dir(const platform::KnownFolders& folders);

// The whole command over one call: the body form, the x-file-name header,
// the folder (Downloads and the override, from the folders port) and the save.
std::expected<std::filesystem::path, std::string> save_download_request(const platform::KnownFolders& folders,
                                                                        platform::SaveFiles& files, const Call& call);

// The command task: runs the request on the calling worker and answers.
void save_download(const platform::KnownFolders& folders, platform::SaveFiles& files, Call& call);

}  // namespace vorn::savefile
