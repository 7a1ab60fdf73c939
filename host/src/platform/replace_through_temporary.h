// The steps of replacing a small file whole that are the same on every
// system; each system's adapter supplies how a new file is made, how the
// written temporary takes the file's name, and how a temporary is deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/save_files.h"

namespace vorn::platform {

// A hidden name beside `path` that no other writer uses: "." and the file's
// name, this process's id, a counter, and `purpose`.
inline std::filesystem::path side_name(const std::filesystem::path& path, std::uint32_t process_id,
                                       std::string_view purpose) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path name(".");
  name += path.filename();
  name += "." + std::to_string(process_id) + "-" + std::to_string(counter.fetch_add(1)) + "." + std::string(purpose);
  return path.parent_path() / name;
}

// Writes `bytes` into a new temporary beside `path`, flushes them to the
// disk, closes the temporary and has `install(temporary)` give it the file's
// name. The content reaches the disk before the name does: after a crash the
// file holds the old bytes or the new, never an empty or partial file. On any
// failure the temporary is removed with `discard(temporary)`; a temporary
// left by a process that died with the same id is passed over.
//   create_new(path) -> std::expected<std::unique_ptr<NewFile>, FileError>, exclusive
//   install(temporary) -> std::expected<void, std::string>
//   discard(temporary)
template <class CreateNew, class Install, class Discard>
std::expected<void, std::string> replace_through_temporary(const std::filesystem::path& path, std::string_view bytes,
                                                           std::uint32_t process_id, CreateNew create_new,
                                                           Install install, Discard discard) {
  std::filesystem::path temporary;
  std::unique_ptr<NewFile> file;
  for (int attempt = 0; !file; ++attempt) {
    temporary = side_name(path, process_id, "tmp");
    auto created = create_new(temporary);
    if (created) {
      file = std::move(*created);
    } else if (!created.error().exists || attempt == 99) {
      return std::unexpected(std::move(created.error().cause));
    }
  }
  auto give_up = [&](std::string cause) {
    file.reset();
    discard(temporary);
    return std::unexpected(std::move(cause));
  };
  if (auto written = file->write_all(bytes); !written) return give_up(std::move(written.error().cause));
  if (auto flushed = file->flush_to_disk(); !flushed) return give_up(std::move(flushed.error().cause));
  file.reset();
  if (auto installed = install(temporary); !installed) return give_up(std::move(installed.error()));
  return {};
}

}  // namespace vorn::platform
