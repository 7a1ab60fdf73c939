#include "savefile/save_download.h"

#include "platform/os.h"

#include "savefile/file_name.h"
#include "support/json.h"
#include "support/text.h"
#include "support/utf8.h"
#include "support/utf8_path.h"

namespace vorn::savefile {

namespace {

// Candidate names in the order they are tried: 1 is the name itself, 2 to
// 9999 add " (n)", and the last adds the process id.
constexpr std::uint32_t kLastNumber = 9999;
constexpr std::uint32_t kProcessIdSlot = kLastNumber + 1;

std::string candidate_name(std::string_view name, std::uint32_t slot, std::uint32_t process_id) {
  if (slot == 1) return std::string(name);
  return numbered_name(name, slot == kProcessIdSlot ? process_id : slot);
}

std::filesystem::path candidate_path(const std::filesystem::path& folder, std::string_view name, std::uint32_t slot,
                                     std::uint32_t process_id) {
  return text::path_in_folder(folder, text::path_from_utf8(candidate_name(name, slot, process_id)));
}

std::filesystem::path with_part_suffix(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary += ".part";
  return temporary;
}

// The first slot from `from` on whose name is free in the folder, together
// with its ".part" name: a temporary that exists belongs to a save still
// running (or to one that died), which would take that name. The process-id
// slot is taken as it is, free or not.
std::uint32_t first_free_slot(platform::SaveFiles& files, const std::filesystem::path& folder, std::string_view name,
                              std::uint32_t from) {
  for (std::uint32_t slot = from; slot < kProcessIdSlot; ++slot) {
    const std::filesystem::path path = candidate_path(folder, name, slot, 0);
    if (!files.exists(path) && !files.exists(with_part_suffix(path))) return slot;
  }
  return kProcessIdSlot;
}

}  // namespace

std::string could_not_create_folder(const std::filesystem::path& folder, std::string_view cause) {
  return "Could not create the folder " + path_text(folder) + ": " + std::string(cause);
}

std::string could_not_save(const std::filesystem::path& path, std::string_view cause) {
  return "Could not save " + path_text(path) + ": " + std::string(cause);
}

std::string path_text(const std::filesystem::path& path) { return utf8::repair(text::path_utf8(path)); }

namespace {

// Absolute by the system's path rules. On Windows: a drive letter, a colon
// and a separator, or two separators at the start (a UNC or device path); a
// drive without a separator, or one separator at the start, is relative.
// Written out rather than asked of std::filesystem, whose Windows form in the
// compiler's library does not know UNC paths.
bool is_absolute_path(std::string_view p) {
  if constexpr (platform::kWindows) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool letter = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    if (letter && p[1] == ':' && separator(p[2])) return true;
    return p.size() >= 2 && separator(p[0]) && separator(p[1]);
  } else {
    return p.starts_with('/');
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> download_target_dir(
    const std::optional<std::filesystem::path>& downloads, const std::optional<std::string>& override_value) {
  if (override_value && utf8::is_valid(*override_value)) {
    const std::string_view named = text::trim(*override_value);
    if (is_absolute_path(named)) return text::path_from_utf8(named);
  }
  if (!downloads) return std::unexpected(std::string(kNoDownloadsFolder));
  return *downloads / std::string(kProductFolder);
}

std::expected<std::filesystem::path, std::string> save_download_file(platform::SaveFiles& files,
                                                                     const std::filesystem::path& folder,
                                                                     std::string_view proposed,
                                                                     std::string_view bytes) {
  if (bytes.empty()) return std::unexpected(std::string(kEmptyFile));
  if (bytes.size() > kMaxFileSize) return std::unexpected(std::string(kTooLarge));
  if (auto made = files.create_folder(folder); !made) {
    return std::unexpected(could_not_create_folder(folder, made.error().cause));
  }

  const std::string name = safe_file_name(proposed);
  const std::uint32_t process_id = files.process_id();

  // The temporary file is created exclusively: a ".part" that exists belongs
  // to a save still running (or to one that died), so that name is passed
  // over rather than shared.
  std::uint32_t slot = first_free_slot(files, folder, name, 1);
  std::filesystem::path target = candidate_path(folder, name, slot, process_id);
  std::filesystem::path temporary = with_part_suffix(target);
  std::unique_ptr<platform::NewFile> file;
  for (;;) {
    auto created = files.create_new(temporary);
    if (created) {
      file = std::move(*created);
      break;
    }
    if (!created.error().exists || slot == kProcessIdSlot) {
      return std::unexpected(could_not_save(target, created.error().cause));
    }
    slot = first_free_slot(files, folder, name, slot + 1);
    target = candidate_path(folder, name, slot, process_id);
    temporary = with_part_suffix(target);
  }

  auto give_up = [&](const platform::FileError& error) {
    file.reset();
    files.remove(temporary);
    return std::unexpected(could_not_save(target, error.cause));
  };
  if (auto written = file->write_all(bytes); !written) return give_up(written.error());
  if (auto flushed = file->flush_to_disk(); !flushed) return give_up(flushed.error());

  // The move never replaces: a file that took the target name since the test
  // above (another save, or another program) keeps it, and this file moves on
  // to the next free name, already whole on disk.
  for (;;) {
    auto moved = file->move_to(target);
    if (moved) break;
    if (!moved.error().exists || slot == kProcessIdSlot) return give_up(moved.error());
    slot = first_free_slot(files, folder, name, slot + 1);
    target = candidate_path(folder, name, slot, process_id);
  }
  file.reset();
  return target;
}

std::expected<std::filesystem::path, std::string> reserve_file_name(platform::SaveFiles& files,
                                                                    const std::filesystem::path& folder,
                                                                    std::string_view proposed) {
  if (auto made = files.create_folder(folder); !made) {
    return std::unexpected(could_not_create_folder(folder, made.error().cause));
  }
  const std::string name = safe_file_name(proposed);
  const std::uint32_t process_id = files.process_id();
  for (std::uint32_t slot = first_free_slot(files, folder, name, 1);;
       slot = first_free_slot(files, folder, name, slot + 1)) {
    const std::filesystem::path target = candidate_path(folder, name, slot, process_id);
    auto created = files.create_new(target);
    if (created) return target;
    if (!created.error().exists || slot == kProcessIdSlot) {
      return std::unexpected(could_not_save(target, created.error().cause));
    }
  }
}

std::expected<std::filesystem::path, std::string> download_dir(const platform::KnownFolders& folders) {
  std::optional<std::filesystem::path> downloads;
  if (auto found = folders.downloads()) downloads = std::move(*found);
  return download_target_dir(downloads, folders.download_override());
}

std::expected<std::filesystem::path, std::string> save_download_request(const platform::KnownFolders& folders,
                                                                        platform::SaveFiles& files, const Call& call) {
  if (call.form != BodyForm::kRaw) return std::unexpected(std::string(kNotBytes));
  const std::string proposed = proposed_name(call.header("x-file-name"));
  auto folder = download_dir(folders);
  if (!folder) return std::unexpected(folder.error());
  return save_download_file(files, *folder, proposed, call.body);
}

void save_download(const platform::KnownFolders& folders, platform::SaveFiles& files, Call& call) {
  auto saved = save_download_request(folders, files, call);
  if (!saved) {
    call.reply.fail(saved.error());
    return;
  }
  std::string out;
  json::append_string(out, path_text(*saved));
  call.reply.ok(std::move(out));
}

}  // namespace vorn::savefile
